/*
 * Tests of the main window's texts and behaviour. Targets lists the windows' controls with the
 * kind of text each shows, its language key and, for columns and combo rows, a position. Shown
 * reads a control's texts by widget type, and Expected builds the same list from
 * common::LanguageText for the language loaded at Start; each test writes the language setting
 * before starting. Other tests measure captions and headers against their widths, click the tab
 * buttons, minimize, and send raw mouse events to count drags. HeaderLooksAs compares two
 * renderings of one header section.
 */
#include "consoletest.h"

#include "gui/arbutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

namespace {

// Kind decides the expected texts: LabelWithColon appends " :", Button expects caption and tool
// tip both equal to the text, and Header and Row read the entry at Target::position.
enum Kind { Caption, LabelWithColon, Button, Header, Row };

struct Target {
    const char *control;
    Kind kind;
    const char *key;
    // Column for Header targets and row for Row targets; other kinds leave it 0 and it is not
    // read.
    int position = 0;
};

// Every text target of the window, with its language key.
const Target Targets[] = {
    {"lblCaption", Caption, "talvinor_sms_server"},
    {"optTab(0)", Caption, "users"}, {"optTab(1)", Caption, "phonebook"}, {"optTab(2)", Caption, "groups"},
    {"optTab(3)", Caption, "bulk_sms"}, {"optTab(4)", Caption, "settings"},
    {"btnMinimize", Button, "minimize"}, {"btnQuit", Button, "quit"},
    {"lblUserName", LabelWithColon, "username"}, {"lblUserPassword", LabelWithColon, "password"},
    {"lblUserFirstName", LabelWithColon, "firstname"}, {"lblUserLastName", LabelWithColon, "lastname"},
    {"chkUserModeratorAccess", Caption, "moderator_access"},
    {"chkUserManualNumberPermission", Caption, "manual_number_entry_permission"},
    {"lblUsers", Caption, "users"},
    {"btnAddUser", Button, "add_user"}, {"btnEditUser", Button, "edit_user"}, {"btnDeleteUser", Button, "delete_user"},
    {"btnClearFormUser", Button, "clear_form"},
    {"lblFirstName", LabelWithColon, "firstname"}, {"lblLastName", LabelWithColon, "lastname"},
    {"lblCompany", LabelWithColon, "company"}, {"lblPhonenumber", LabelWithColon, "phonenumber"},
    {"btnAddPhonenumber", Button, "add_phonenumber"}, {"btnEditPhonenumber", Button, "edit_phonenumber"},
    {"btnDeletePhonenumber", Button, "delete_phonenumber"}, {"btnClearFormPhonenumber", Button, "clear_form"},
    {"lsvPhonenumber", Header, "name", 0}, {"lsvPhonenumber", Header, "lastname", 1},
    {"lsvPhonenumber", Header, "company", 2}, {"lsvPhonenumber", Header, "phonenumber", 3},
    {"lblGroupName", LabelWithColon, "group_name"},
    {"btnAddGroup", Button, "add_group"}, {"btnEditGroup", Button, "edit_group"}, {"btnDeleteGroup", Button, "delete_group"},
    {"btnClearFormGroup", Button, "clear_form"},
    {"lblGroups", Caption, "groups"}, {"lblPhonenumbers", Caption, "phonenumbers"},
    {"btnImportFromExcel", Button, "import_from_excel"}, {"btnClearBulkSMSList", Button, "clear_list"},
    {"btnAddNameToSMS", Button, "add_name_to_message"}, {"btnSendSMS", Button, "send_sms"},
    {"lblBulkSMSList", LabelWithColon, "bulk_sms_list"}, {"lblSMSMessage", LabelWithColon, "sms_message"},
    {"lblLanguage", LabelWithColon, "language"},
    {"btnSettingsSave", Button, "save"},
    {"lsvBulkSMSList", Header, "name", 0}, {"lsvBulkSMSList", Header, "phonenumber", 1},
    {"lsvGroupPhonenumbers", Header, "name", 0}, {"lsvGroupPhonenumbers", Header, "lastname", 1},
    {"lsvGroupPhonenumbers", Header, "company", 2}, {"lsvGroupPhonenumbers", Header, "phonenumber", 3},
    {"lblWindowTransparency", Caption, "window_tranparency"},
    {"cmbWindowTransparency", Row, "_none", 0}, {"cmbWindowTransparency", Row, "low", 1}, {"cmbWindowTransparency", Row, "high", 2},
    {"frmInterfaceSettings", Caption, "interface_settings"},
    {"frmAllowedTimeInterval", Caption, "allowed_time_interval_for_sending_bulk_sms"},
    {"lblStartTime", LabelWithColon, "start_time"}, {"lblEndTime", LabelWithColon, "end_time"},
};

// The texts a target shows: a button gives its caption and its tool tip.
QStringList Shown(const frmMain &window, const Target &t)
{
    QObject *control = window.findChild<QObject *>(QLatin1String(t.control));
    // A missing control yields a marker naming it, so the comparison fails with the name shown.
    if (!control)
        return {QStringLiteral("<missing %1>").arg(QLatin1String(t.control))};
    // ARButton is tried before the generic button case so that its caption and tool tip are both
    // read; checkboxes and tab buttons fall through to text().
    if (auto *button = qobject_cast<gui::ARButton *>(control))
        return {button->caption(), button->toolTip()};
    if (auto *label = qobject_cast<QLabel *>(control))
        return {label->text()};
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return {button->text()};
    if (auto *frame = qobject_cast<QGroupBox *>(control))
        return {frame->title()};
    if (auto *list = qobject_cast<QTreeView *>(control))
        return {list->model()->headerData(t.position, Qt::Horizontal).toString()};
    if (auto *selector = qobject_cast<QComboBox *>(control))
        return {selector->itemText(t.position)};
    return {QStringLiteral("<unknown kind>")};
}

QStringList Expected(const Target &t)
{
    // With English loaded, "username" gives "User name", so lblUserName is expected as "User name
    // :".
    const QString text = common::LanguageText(QLatin1String(t.key));
    switch (t.kind) {
    case LabelWithColon:
        return {text + QStringLiteral(" :")};
    case Button:
        return {text, text};
    default:
        return {text};
    }
}

void SendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPoint local(5, 5);
    // A press or move at (5, 5) inside the widget, with its global position mapped to match;
    // sendEvent delivers it at once, without the event queue.
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Whether the section `column` of the header of `list` looks as it would
// with the text `shown` in place of its own.
bool HeaderLooksAs(QTreeView *list, int column, const QString &shown)
{
    QHeaderView *header = list->header();
    // The section's rectangle in viewport coordinates: its left edge, its width and the header's
    // full height.
    const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
    const auto paint = [&] {
        QImage image(section.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        // Only the section's region is drawn, onto white, so the two images differ only if that
        // section's painting differs.
        header->viewport()->render(&image, QPoint(), QRegion(section));
        return image;
    };
    const QVariant text = list->model()->headerData(column, Qt::Horizontal);
    const QImage own = paint();
    // The header data is swapped for the second rendering and restored at once, so later checks
    // read the original text.
    list->model()->setHeaderData(column, Qt::Horizontal, shown);
    const QImage other = paint();
    list->model()->setHeaderData(column, Qt::Horizontal, text);
    return own == other;
}

} // namespace

TEST_F(ConsoleTest, EveryTargetShowsItsLanguageText)
{
    // 60 targets plus the window title make 61, so adding or dropping a target fails here first.
    ASSERT_EQ(std::size(Targets) + 1, 61u); // and the window's own title
    for (const char *code : {"tr", "en"}) {
        // Each language is written before its own Start, so the texts are loaded from that
        // language's file.
        WriteConsoleSettings(QByteArray("Language=") + code + '\n');
        ASSERT_TRUE(Start());
        EXPECT_EQ(window->windowTitle(), common::LanguageText(QStringLiteral("talvinor_sms_server")));
        for (const Target &t : Targets) {
            EXPECT_EQ(Shown(*window, t), Expected(t)) << code << " " << t.control << " " << t.key;
            // A key missing from both the file and the control would give two empty texts that
            // compare equal; this catches that.
            EXPECT_FALSE(Expected(t).first().trimmed().isEmpty()) << code << " " << t.key;
        }
    }
    // Keys both tabs share give the same text.
    EXPECT_EQ(Find<QLabel>("lblUsers")->text(), Find<QPushButton>("optTab(0)")->text());
    EXPECT_EQ(Find<QLabel>("lblGroups")->text(), Find<QPushButton>("optTab(2)")->text());
    EXPECT_FALSE(Find<QLabel>("lblWindowTransparency")->text().endsWith(QLatin1Char(':')));
}

// The captions of the buttons and the column headers show whole in both
// languages; a header that is cut shows whole in its tool tip.
TEST_F(ConsoleTest, ButtonCaptionsAndColumnHeadersShowWhole)
{
    for (const char *code : {"tr", "en"}) {
        WriteConsoleSettings(QByteArray("Language=") + code + '\n');
        ASSERT_TRUE(Start());
        // Shown so layout gives the widgets their real sizes before widths are measured.
        window->show();
        for (const Target &t : Targets) {
            SCOPED_TRACE(testing::Message() << code << " " << t.control << " " << t.key);
            auto *control = window->findChild<QWidget *>(QLatin1String(t.control));
            ASSERT_TRUE(control);
            // The minimize and quit buttons show pictures.
            const bool picture = QLatin1String(t.control) == QLatin1String("btnMinimize") || QLatin1String(t.control) == QLatin1String("btnQuit");
            if (t.kind == Button && !picture) {
                // The caption is drawn on one line, 3 pixels in from each side.
                EXPECT_LE(control->fontMetrics().horizontalAdvance(Expected(t).first()), control->width() - 6);
            } else if (t.kind == Header) {
                // Header targets always name tree views, so the static cast holds.
                auto *list = static_cast<QTreeView *>(control);
                const QString text = Expected(t).first();
                // Every header tells its whole text in its tool tip.
                EXPECT_EQ(list->model()->headerData(t.position, Qt::Horizontal, Qt::ToolTipRole).toString(), text);
                // PM_HeaderMargin applies on both sides of the section, hence the factor of 2.
                const int margins = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header());
                const int room = list->header()->sectionSize(t.position) - margins;
                const QFontMetrics metrics = list->header()->fontMetrics();
                // The groups tab's numbers give way to the names: only their
                // header may be cut, and then it ends in an ellipsis within
                // its margin instead of running into the border.
                if (QLatin1String(t.control) == QLatin1String("lsvGroupPhonenumbers") && t.position == 3) {
                    if (metrics.horizontalAdvance(text) > room) {
                        const QString cut = metrics.elidedText(text, Qt::ElideRight, room);
                        // U+2026 is the ellipsis; the rendering check shows the section is painted
                        // as the cut text, not as overflowing text.
                        EXPECT_TRUE(cut.endsWith(QChar(0x2026)) && HeaderLooksAs(list, t.position, cut)) << cut.toStdString();
                    }
                    continue;
                }
                EXPECT_LE(metrics.horizontalAdvance(text), room);
            }
        }
    }
}

TEST_F(ConsoleTest, AKeyMissingFromTheFileEmptiesOnlyItsTargets)
{
    QFile en(folder.filePath(QStringLiteral("lang/en.ini")));
    ASSERT_TRUE(en.open(QIODevice::ReadOnly));
    QByteArray bytes = en.readAll();
    const QByteArray userLine = QStringLiteral("username=User name\r\n").toUtf8();
    // The file is UTF-16LE with a 2-byte BOM, so the text starts at byte 2 and has (size − 2) / 2
    // code units.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    ASSERT_TRUE(text.contains(QString::fromUtf8(userLine)));
    text.remove(QString::fromUtf8(userLine));
    // Renaming the initials makes zz a language of its own rather than a copy of en.
    text.replace(QStringLiteral("language_initials=en"), QStringLiteral("language_initials=zz"));
    QFile zz(folder.filePath(QStringLiteral("lang/zz.ini")));
    ASSERT_TRUE(zz.open(QIODevice::WriteOnly));
    // Written back with the FF FE BOM so it reads like the other language files.
    zz.write(QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    zz.close();

    WriteConsoleSettings("Language=zz\n");
    ASSERT_TRUE(Start());
    // A missing key raises no error box.
    EXPECT_EQ(ErrorBoxes(), 0);
    // The missing key leaves only the colon suffix, while its neighbours keep their texts.
    EXPECT_EQ(Find<QLabel>("lblUserName")->text(), QStringLiteral(" :"));
    EXPECT_EQ(Find<QLabel>("lblUserPassword")->text(), QStringLiteral("Password :"));
    EXPECT_EQ(Find<QLabel>("lblCaption")->text(), QStringLiteral("Talvinor SMS Server"));
}

TEST_F(ConsoleTest, TabsShowOnePageMarkTheCurrentInBoldAndStayUnpressed)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Tab 2 is clicked twice, so clicking the current tab must keep the same state.
    for (int index : {3, 1, 4, 2, 2, 0}) {
        auto *tab = Find<QPushButton>(QStringLiteral("optTab(%1)").arg(index).toLatin1().constData());
        QTest::mouseClick(tab, Qt::LeftButton);
        for (int j = 0; j < frmMain::TabCount; ++j) {
            const QByteArray name = QByteArray::number(j);
            auto *button = Find<QPushButton>(("optTab(" + name + ")").constData());
            auto *page = Find<QWidget>(("frmTabs(" + name + ")").constData());
            EXPECT_EQ(page->isVisible(), j == index) << index << " " << j;
            // Every page sits at the same place, whether shown or hidden.
            EXPECT_EQ(page->pos(), QPoint(46, 58));
            EXPECT_EQ(button->font().bold(), j == index) << index << " " << j;
            EXPECT_FALSE(button->isDown());
            EXPECT_FALSE(button->isChecked());
        }
        // Each tab click moves the focus to picFocus, so no tab button keeps a focus mark.
        EXPECT_TRUE(Find<QWidget>("picFocus")->hasFocus()) << index;
    }
}

TEST_F(ConsoleTest, EscOnAnyTabAndTheMinimizeButtonMinimize)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Tab 1 holds txtCompany, so Esc is tried from a box on a page other than the first.
    window->optTab_Click(1);
    auto *box = Find<QLineEdit>("txtCompany");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(window->isMinimized());

    window->showNormal();
    EXPECT_FALSE(window->isMinimized());
    // After showNormal the minimize button minimizes again.
    QTest::mouseClick(Find<QWidget>("btnMinimize"), Qt::LeftButton);
    EXPECT_TRUE(window->isMinimized());
}

TEST_F(ConsoleTest, TheCaptionAndThePagesDragTheWindowWithTheLeftButtonAlone)
{
    ASSERT_TRUE(Start());
    QSignalSpy drags(window.get(), &gui::SkinnedWindow::dragStarted);
    auto *caption = Find<QLabel>("lblCaption");
    auto *page = Find<QWidget>("frmTabs(0)");
    SendMouse(caption, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
    SendMouse(page, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    SendMouse(caption, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    // Right-button events, or a move with the right button also held, start no drag, and neither
    // does a left-held move on the caption with no left press before it.
    EXPECT_EQ(drags.size(), 0);
    SendMouse(caption, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    SendMouse(caption, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    SendMouse(page, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    SendMouse(page, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    // After the left-button press on the caption and the left-held move over the page, the count
    // reaches 2.
    EXPECT_EQ(drags.size(), 2);
    // Buttons keep their clicks.
    QSignalSpy clicks(Find<gui::ARButton>("btnSettingsSave"), &gui::ARButton::clicked);
    window->optTab_Click(4);
    QTest::mouseClick(Find<QWidget>("btnSettingsSave"), Qt::LeftButton);
    EXPECT_EQ(clicks.size(), 1);
    // The click on a button counts as a click and adds no drag.
    EXPECT_EQ(drags.size(), 2);
}
