/*
 * Tests for the client main window, run through the ClientTest fixture. Each test writes any files
 * it needs, then calls Start to build and show the window. It reaches controls by their designed
 * names and drives the window in three ways: by calling its methods directly, by sending synthetic
 * mouse and key events, and by flipping the shared state behind it (connection().LoggedIn,
 * store().UnreadCount). Results are read back from widget visibility and geometry, label texts and
 * pictures, signal spies, error boxes and the error log file. Settings and store files must be in
 * place before Start, because the window reads them while it starts.
 */
#include "clienttest.h"

#include "clientconnection/serviceconnection.h"
#include "gui/arbutton.h"
#include "gui/skinnedwindow.h"
#include "uflist.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace {

using Window = ClientTest;

// Builds one mouse event at the centre of the target, in both local and global coordinates, and
// delivers it through sendEvent, so the handler has run before this returns. Unlike QTest, the
// caller chooses the event type and the held buttons separately, so a press can be sent with no
// release after it.
void SendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A pointer move with no button changing; buttons tells which are held, and the default of none
// makes it a plain hover.
void MoveOver(QWidget *target, Qt::MouseButtons buttons = Qt::NoButton)
{
    SendMouse(target, QEvent::MouseMove, Qt::NoButton, buttons);
}

} // namespace

// For each designed name, checks that the control exists, that it has the expected class, and that
// it sits under the right owner. It then checks the page boxes, the hidden picture labels and the
// status timer.
TEST_F(Window, EveryControlIsPlacedUnderItsDesignedName)
{
    Start();
    struct Control {
        const char *name;
        const char *className;
        std::optional<Page> page;  // the page box that holds it; none for the window itself
    } controls[] = {
        {"lblPage", "QLabel", {}}, {"lblDate", "QLabel", {}}, {"imgLoggedIn", "QLabel", {}}, {"imgNewMsg", "QLabel", {}},
        {"picAlert", "QFrame", {}}, {"imgButton(1)", "QLabel", {}}, {"imgButton(2)", "QLabel", {}},
        {"imgButton(3)", "QLabel", {}}, {"lblSelect", "QLabel", {}}, {"lblHome", "QLabel", {}}, {"lblBack", "QLabel", {}},
        {"imgCloseButton", "QLabel", {}}, {"imgMinimizeButton", "QLabel", {}},
        {"lblMenu(1)", "QLabel", Page::Menu}, {"lblMenu(5)", "QLabel", Page::Menu}, {"imgIcon(1)", "QLabel", Page::Menu}, {"imgIcon(5)", "QLabel", Page::Menu},
        {"lblSelection", "QLabel", Page::Menu},
        {"lblNewSMS(0)", "QLabel", Page::NewSMS}, {"lblNewSMS(1)", "QLabel", Page::NewSMS}, {"txtPhoneNumber", "QLineEdit", Page::NewSMS},
        {"imgPhonebookButton", "gui::ARButton", Page::NewSMS}, {"uflContacts", "ucUFList", Page::NewSMS}, {"txtMessage", "QTextEdit", Page::NewSMS},
        {"lblFreeCharacters", "QLabel", Page::NewSMS},
        {"lblIncomingSMS", "QLabel", Page::Inbox}, {"lvInbox", "QTreeWidget", Page::Inbox}, {"txtIncomingSMS", "QTextEdit", Page::Inbox},
        {"lblSentItems", "QLabel", Page::SentItems}, {"lvSent", "QTreeWidget", Page::SentItems}, {"txtSentItem", "QTextEdit", Page::SentItems},
        {"lblConfig(0)", "QLabel", Page::Settings}, {"lblConfig(3)", "QLabel", Page::Settings}, {"txtServerIP", "QLineEdit", Page::Settings},
        {"txtServerPort", "QLineEdit", Page::Settings}, {"cboLanguage", "QComboBox", Page::Settings}, {"cboSound", "QComboBox", Page::Settings},
        {"lblLogin(0)", "QLabel", Page::Login}, {"lblLogin(1)", "QLabel", Page::Login}, {"txtUsername", "QLineEdit", Page::Login},
        {"txtPassword", "QLineEdit", Page::Login}, {"chkSavePassword", "QCheckBox", Page::Login},
        {"txtPhonebookSearch", "QLineEdit", Page::Phonebook}, {"imgPhonebookSearchButton", "gui::ARButton", Page::Phonebook},
        {"lsvPhonebook", "QTreeWidget", Page::Phonebook}, {"lblPhonebookSelectAll", "QLabel", Page::Phonebook}, {"lblPhonebookClearAll", "QLabel", Page::Phonebook},
        {"lblPhonebookToggle", "QLabel", Page::Phonebook},
    };
    for (const Control &c : controls) {
        SCOPED_TRACE(c.name);
        QWidget *control = Find(QLatin1String(c.name));
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->inherits(c.className)) << control->metaObject()->className();
        // The owner is the page box from PageBoxName, or the window for controls with no page;
        // isAncestorOf lets a control nested deeper inside its owner pass as well.
        QWidget *owner = c.page ? Find(PageBoxName(*c.page)) : window.get();
        EXPECT_TRUE(owner->isAncestorOf(control) || control->parentWidget() == owner);
    }
    // Every page in AllPages must have its own box, and that box must be a direct child of the
    // window, not nested in another box.
    for (Page page : AllPages) {
        QWidget *box = Find(PageBoxName(page));
        ASSERT_NE(box, nullptr) << static_cast<int>(page);
        EXPECT_EQ(box->parentWidget(), window.get());
    }
    // No box exists for number 6; the refusal test later uses 6 as a number that names no page.
    EXPECT_EQ(Find(QStringLiteral("picPage(6)")), nullptr);
    // The picture labels run from 0 to 16 without 9, and the check after the loop requires that no
    // imgImage(9) exists. Each label is hidden and holds a non-null pixmap.
    for (int picture : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16}) {
        auto *image = Find<QLabel>(QStringLiteral("imgImage(%1)").arg(picture));
        ASSERT_NE(image, nullptr) << picture;
        EXPECT_TRUE(image->isHidden());
        EXPECT_FALSE(image->pixmap().isNull()) << picture;
    }
    EXPECT_EQ(Find<QLabel>(QStringLiteral("imgImage(9)")), nullptr);
    EXPECT_NE(window->findChild<QTimer *>(QStringLiteral("tmrStatus")), nullptr);
    // A 3500 ms interval; the alert timing test measures its waits against this value.
    EXPECT_EQ(window->findChild<QTimer *>(QStringLiteral("tmrStatus"))->interval(), 3500);
}

// Checks the state right after Start: size, frameless flags, login page and captions, title,
// focus, no alert, and neither error boxes nor an error log.
TEST_F(Window, StartsOnTheLoginPageOfASkinnedTranslucentWindow)
{
    Start();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(302, 464));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(VisiblePage(), Page::Login);
    EXPECT_EQ(window->currentPage(), Page::Login);
    EXPECT_EQ(Label("lblPage")->text(), QStringLiteral("Giriş"));
    EXPECT_EQ(Label("lblSelect")->text(), QStringLiteral("Giriş"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Talvinor SMS İstemcisi"));
    // The box named picPage(5) sits at (24, 91), the same point where every page box is checked
    // after ShowPage.
    EXPECT_EQ(Find(QStringLiteral("picPage(5)"))->pos(), QPoint(24, 91));
    EXPECT_EQ(window->focusWidget(), Find<QLineEdit>(QStringLiteral("txtUsername")));
    EXPECT_TRUE(Label("picAlert")->isHidden());
    // A clean start raises no error box and writes no log file; the messages are joined so a
    // failure prints all of them.
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));

    // The shape leaves out exactly the key-coloured pixels of the skin.
    const QImage skin = window->skin().convertToFormat(QImage::Format_RGB32);
    const QRegion shape = window->mask();
    // At each sample point (the four corners, two mid points, a point near the left edge) the mask
    // must hold the point exactly when the skin pixel there is not the key colour.
    for (const QPoint &p : {QPoint(0, 0), QPoint(301, 0), QPoint(0, 463), QPoint(301, 463), QPoint(150, 0), QPoint(150, 232), QPoint(3, 230)}) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(p.x()).arg(p.y()).toStdString());
        EXPECT_EQ(shape.contains(p), skin.pixel(p) != qRgb(255, 0, 255));
    }
    // These two points pin down that the corner is key-coloured and the centre is not, so a mask
    // that is all in or all out cannot pass the loop above.
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_TRUE(shape.contains(QPoint(150, 232)));
}

TEST_F(Window, AlphaSetsTheWindowsOpacity)
{
    // Settings are written before each Start, because Start reads them. A value of 200 gives 200 /
    // 255 ≈ 0.784, and the tolerance allows for opacity rounding.
    for (auto [value, opacity] : {std::pair{"255", 1.0}, std::pair{"200", 200 / 255.0}}) {
        WriteSettings(QByteArray("Alpha=") + value + "\r\n");
        Start();
        EXPECT_NEAR(window->windowOpacity(), opacity, 0.005) << value;
    }
}

TEST_F(Window, PagesAndTheAlertBoxAreFilledWithTheWindowHighGradient)
{
    // The gradient spans the whole window height: white at row 0 and (160, 160, 240) at row 463.
    // The middle row is halfway: 255 less about half of 95 gives 208, and 255 less about half of
    // 15 gives 248.
    const QImage gradient = PageGradient(QSize(302, 464));
    for (int x : {0, 151, 301}) {
        EXPECT_EQ(gradient.pixel(x, 0), qRgb(255, 255, 255));
        EXPECT_EQ(gradient.pixel(x, 463), qRgb(160, 160, 240));
    }
    EXPECT_EQ(gradient.pixel(0, 231), qRgb(208, 208, 248));
    Start();
    // A box shows the upper part of the window-high gradient: its top row is
    // white and its bottom row not yet the bottom colour.
    const QImage page = Find(PageBoxName(Page::Menu))->grab().toImage();
    EXPECT_EQ(page.pixel(page.width() - 2, 0), qRgb(255, 255, 255));
    // The box's bottom row matches the window gradient at the box's height, so the gradient is not
    // stretched to fit the box.
    EXPECT_EQ(page.pixel(page.width() - 2, page.height() - 1), gradient.pixel(0, page.height() - 1));
    EXPECT_TRUE(Label("picAlert")->autoFillBackground());
}

// Menu, Settings and Login open at once; every other page, before login, falls back to Login, sets
// the title to that page's caption and shows the login alert.
TEST_F(Window, PagesBehindTheLoginGateSendTheUserToTheLoginPage)
{
    Start();
    struct Case {
        Page page;
        Page shown;
        const char *title;
        bool alert;
    } cases[] = {{Page::Menu, Page::Menu, "Menü", false},        {Page::Settings, Page::Settings, "Ayarlar", false},
                 {Page::Login, Page::Login, "Giriş", false},     {Page::NewSMS, Page::Login, "Giriş", true},
                 {Page::Inbox, Page::Login, "Giriş", true},      {Page::SentItems, Page::Login, "Giriş", true},
                 {Page::Phonebook, Page::Login, "Giriş", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.page));
        // The alert is cleared before each call, so the alert check reflects only this ShowPage.
        window->HideAlert();
        window->ShowPage(c.page);
        EXPECT_EQ(window->currentPage(), c.shown);
        EXPECT_EQ(VisiblePage(), c.shown);
        EXPECT_EQ(Label("lblPage")->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(!Label("picAlert")->isHidden(), c.alert);
        if (c.alert) {
            EXPECT_EQ(Label("lblAlert")->text(), QStringLiteral("Lütfen önce giriş yapın."));
        }
    }
    // Once logged in, every page opens. lblSelect then shows that page's action caption, which is
    // empty for the menu and the two message lists.
    window->connection().LoggedIn = true;
    const QMap<Page, QString> captions{{Page::Menu, QString()},
                                       {Page::NewSMS, QStringLiteral("Gönder")},
                                       {Page::Inbox, QString()},
                                       {Page::SentItems, QString()},
                                       {Page::Settings, QStringLiteral("Kaydet")},
                                       {Page::Login, QStringLiteral("Giriş")},
                                       {Page::Phonebook, QStringLiteral("Seç")}};
    for (Page page : AllPages) {
        SCOPED_TRACE(static_cast<int>(page));
        window->ShowPage(page);
        EXPECT_EQ(VisiblePage(), page);
        EXPECT_EQ(Label("lblSelect")->text(), captions.value(page));
        EXPECT_EQ(Find(PageBoxName(page))->pos(), QPoint(24, 91));
    }
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// Settings is shown first, so staying put can be told apart from a fall back to Login.
TEST_F(Window, APageWithoutABoxIsRefusedAndReported)
{
    Start();
    window->ShowPage(Page::Settings);
    // A number that names no page, as a cast from a stored number could give.
    for (int number : {6, 8, -1}) {
        SCOPED_TRACE(number);
        // Out-of-range values: 6 and 8 lie beyond the pages in use, and -1 lies below them.
        window->ShowPage(static_cast<Page>(number));
        EXPECT_EQ(window->currentPage(), Page::Settings);
        EXPECT_EQ(VisiblePage(), Page::Settings);
    }
    const QStringList errors = ErrorBoxes();
    // One error box for each refused number; the first box names the form and method, and the log
    // gets the matching line.
    ASSERT_EQ(errors.size(), 3);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("frmMain : ShowPage"))) << errors[0].toStdString();
    QFile log(ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Error occured in: frmMain-->ShowPage"));
}

TEST_F(Window, AnAlertLastsOneFullIntervalAndASecondOneStartsItAgain)
{
    Start();
    // Counts the status timer's timeouts; the alert must last until the first one.
    QSignalSpy ticks(tmrStatus(), &QTimer::timeout);
    window->ShowAlert(QStringLiteral("first"));
    EXPECT_FALSE(Label("picAlert")->isHidden());
    // A second of the interval gone, by the timer's own count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tmrStatus()->remainingTime() <= 2500; }, 20000));
    // No tick has come yet, so the first alert is still up when the second one arrives.
    ASSERT_EQ(ticks.count(), 0);
    QElapsedTimer second;
    second.start();
    // The second alert must restart the timer. Otherwise the tick would come about 2500 ms later
    // and the elapsed check below would fail.
    window->ShowAlert(QStringLiteral("second"));
    EXPECT_EQ(Label("lblAlert")->text(), QStringLiteral("second"));
    ASSERT_TRUE(ticks.wait(20000));
    // A busy machine may tick late, never early.
    EXPECT_GE(second.elapsed(), 3495);
    EXPECT_TRUE(Label("picAlert")->isHidden());
}

TEST_F(Window, AClickOnTheAlertOrItsTextHidesIt)
{
    Start();
    // Both the alert picture and its text label react to a click; the alert is raised again before
    // each one.
    for (QLabel *target : {Label("picAlert"), Label("lblAlert")}) {
        window->ShowAlert(QStringLiteral("x"));
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_TRUE(Label("picAlert")->isHidden());
    }
}

TEST_F(Window, WithAnAlertUpAnActionButtonOnlyClosesIt)
{
    Start();
    window->ShowPage(Page::Settings);
    window->ShowAlert(QStringLiteral("x"));
    // With an alert up, the first click only closes the alert and Settings stays. The second
    // click, with no alert, acts and goes to the menu.
    QTest::mouseClick(imgButton(2), Qt::LeftButton);
    EXPECT_TRUE(Label("picAlert")->isHidden());
    EXPECT_EQ(window->currentPage(), Page::Settings);
    QTest::mouseClick(imgButton(2), Qt::LeftButton);
    EXPECT_EQ(window->currentPage(), Page::Menu);
}

TEST_F(Window, ActionButtonsAndTheirCaptionsActByPage)
{
    Start();
    // Before login: back on the login page does nothing, home still goes home.
    QTest::mouseClick(Label("lblBack"), Qt::LeftButton);
    EXPECT_EQ(window->currentPage(), Page::Login);
    QTest::mouseClick(Label("lblHome"), Qt::LeftButton);
    EXPECT_EQ(window->currentPage(), Page::Menu);
    QTest::mouseClick(imgButton(3), Qt::LeftButton);
    EXPECT_EQ(window->currentPage(), Page::Menu);

    window->connection().LoggedIn = true;
    // Where back leads on each page once logged in: the phone book returns to the new message, and
    // every other listed page returns to the menu.
    struct Case {
        Page page;
        Page afterBack;
    } cases[] = {{Page::NewSMS, Page::Menu},   {Page::Settings, Page::Menu}, {Page::Login, Page::Menu},
                 {Page::Phonebook, Page::NewSMS}, {Page::Inbox, Page::Menu},    {Page::SentItems, Page::Menu}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.page));
        window->ShowPage(c.page);
        QTest::mouseClick(imgButton(3), Qt::LeftButton);
        EXPECT_EQ(window->currentPage(), c.afterBack);
    }
    // An opened message: back shows the list again, a second back goes home.
    for (auto [page, list, text] : {std::tuple{Page::Inbox, "lvInbox", "txtIncomingSMS"}, std::tuple{Page::SentItems, "lvSent", "txtSentItem"}}) {
        SCOPED_TRACE(static_cast<int>(page));
        window->ShowPage(page);
        // An opened message is simulated by hiding the list and showing the text directly, so back
        // is judged by which of the two widgets is visible.
        Find(QLatin1String(list))->hide();
        Find(QLatin1String(text))->show();
        QTest::mouseClick(Label("lblBack"), Qt::LeftButton);
        EXPECT_EQ(window->currentPage(), page);
        EXPECT_FALSE(Find(QLatin1String(list))->isHidden());
        EXPECT_TRUE(Find(QLatin1String(text))->isHidden());
        QTest::mouseClick(Label("lblBack"), Qt::LeftButton);
        EXPECT_EQ(window->currentPage(), Page::Menu);
    }
    // The phone book's action goes back to the new message.
    window->ShowPage(Page::Phonebook);
    // A click on the caption label counts as the page action.
    QTest::mouseClick(Label("lblSelect"), Qt::LeftButton);
    EXPECT_EQ(window->currentPage(), Page::NewSMS);
    // On the menu the page action does nothing.
    window->ShowPage(Page::Menu);
    // On the menu the action neither changes the page nor raises an alert.
    QTest::mouseClick(imgButton(1), Qt::LeftButton);
    EXPECT_EQ(window->currentPage(), Page::Menu);
    EXPECT_TRUE(Label("picAlert")->isHidden());
}

TEST_F(Window, APageNeedsOnlyWhatItIsGivenAndAsksForPagesBySignal)
{
    // No window around them: the pages reach the connection, the store and
    // the recipient list they were given, and nothing else.
    QWidget host;
    // The pages are built without a window, so each is given its own connection and a store in the
    // test folder.
    ServiceConnection connection;
    MessageStore store(folder.filePath(QStringLiteral("users")));
    PageNewSMS compose(connection, store, &host);
    // The new-message page owns the recipient list; the phone book and the menu get that same
    // list, so their changes are visible through it.
    ucUFList &recipients = *compose.uflContacts;
    PagePhonebook phonebook(connection, recipients, &host);
    PageMenu menu(recipients, &host);
    QList<Page> requested;
    // Collects every PageRequested from the three pages, in emission order.
    for (ClientPage *page : std::initializer_list<ClientPage *>{&compose, &phonebook, &menu})
        QObject::connect(page, &ClientPage::PageRequested, [&requested](Page page) { requested << page; });

    phonebook.ShowPhonebookResult(QStringLiteral("3^0^Ann^^Acme^+905551110001|4^1^Sales^^^"));
    phonebook.lblPhonebookSelectAll_Click();
    // The result holds two entries. Select all, then the action, adds both to the recipients and
    // requests the new-message page.
    phonebook.Action();
    EXPECT_EQ(recipients.EntryCount(), 2);
    QTest::mouseClick(compose.imgPhonebookButton, Qt::LeftButton);
    // Menu item 1 empties the recipient list and requests the new-message page again; the
    // phonebook button click before it requested the phone book.
    menu.lblMenu_Click(1);
    EXPECT_EQ(recipients.EntryCount(), 0);
    EXPECT_EQ(requested, (QList<Page>{Page::NewSMS, Page::Phonebook, Page::NewSMS}));
}

TEST_F(Window, ButtonPicturesFollowThePointerAndThePressedOneStays)
{
    Start();
    // Normal pictures: page action 3, home 0, back 6.
    EXPECT_TRUE(Shows(imgButton(1), 3));
    EXPECT_TRUE(Shows(imgButton(2), 0));
    EXPECT_TRUE(Shows(imgButton(3), 6));
    // Hovering button 2 swaps in its over picture and records 2 as the hovered button.
    MoveOver(imgButton(2));
    EXPECT_TRUE(Shows(imgButton(2), 1));
    EXPECT_EQ(window->hoveredButton(), 2);
    // The caption label counts as button 1; hovering it resets button 2 to normal.
    MoveOver(Label("lblSelect"));
    EXPECT_TRUE(Shows(imgButton(2), 0));
    EXPECT_TRUE(Shows(imgButton(1), 4));
    EXPECT_EQ(window->hoveredButton(), 1);

    // A press shows the pressed picture and resets the other buttons to normal.
    SendMouse(imgButton(3), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(Shows(imgButton(3), 8));
    EXPECT_TRUE(Shows(imgButton(1), 3));
    SendMouse(imgButton(3), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    // Release is not handled, so the pressed picture stays until the next move changes it to the
    // over picture.
    EXPECT_TRUE(Shows(imgButton(3), 8)) << "no release handling";
    MoveOver(imgButton(3));
    EXPECT_TRUE(Shows(imgButton(3), 7));

    // Over the window's own surface every button is normal again.
    const QPoint surface(150, 395);
    ASSERT_EQ(window->childAt(surface), nullptr);
    QMouseEvent move(QEvent::MouseMove, QPointF(surface), window->mapToGlobal(QPointF(surface)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(Shows(imgButton(i), i == 1 ? 3 : i == 2 ? 0 : 6)) << i;
    EXPECT_EQ(window->hoveredButton(), 0);

    struct Case {
        QLabel *button;
        int normal;
        int over;
    } windowButtons[] = {{Label("imgCloseButton"), 13, 14}, {Label("imgMinimizeButton"), 15, 16}};
    // For the close and minimize buttons, hovering shows the over picture and a press returns the
    // normal one.
    for (const Case &c : windowButtons) {
        EXPECT_TRUE(Shows(c.button, c.normal));
        MoveOver(c.button);
        EXPECT_TRUE(Shows(c.button, c.over));
        SendMouse(c.button, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(Shows(c.button, c.normal));
    }
}

TEST_F(Window, TheMenuOpensItsPagesAndItsMarkerFollowsThePointer)
{
    Start();
    window->ShowPage(Page::Menu);
    QLabel *marker = Find<QLabel>(QStringLiteral("lblSelection"));
    // The marker starts just above the box's top edge, out of view.
    EXPECT_EQ(marker->y(), -marker->height());
    MoveOver(Find(QStringLiteral("lblMenu(3)")));
    // The marker sits 5 px above the hovered item's label; hovering an icon aligns it to the label
    // in the same row.
    EXPECT_EQ(marker->y(), Find(QStringLiteral("lblMenu(3)"))->y() - 5);
    MoveOver(Find(QStringLiteral("imgIcon(2)")));
    EXPECT_EQ(marker->y(), Find(QStringLiteral("lblMenu(2)"))->y() - 5);

    // With an alert up, a menu click both closes the alert and opens the page, unlike an action
    // button; item 4 opens Settings.
    window->ShowAlert(QStringLiteral("x"));
    QTest::mouseClick(Find(QStringLiteral("lblMenu(4)")), Qt::LeftButton);
    EXPECT_EQ(window->currentPage(), Page::Settings);
    EXPECT_TRUE(Label("picAlert")->isHidden());
    window->ShowPage(Page::Menu);
    // Icon 2 asks for the inbox, which is gated, so the window lands on Login with the alert up.
    QTest::mouseClick(Find(QStringLiteral("imgIcon(2)")), Qt::LeftButton);
    EXPECT_EQ(window->currentPage(), Page::Login) << "the inbox waits for a login";
    EXPECT_FALSE(Label("picAlert")->isHidden());
    window->connection().LoggedIn = true;
    window->ShowPage(Page::Menu);
    QTest::mouseClick(Find(QStringLiteral("lblMenu(1)")), Qt::LeftButton);
    EXPECT_EQ(window->currentPage(), Page::NewSMS);
}

TEST_F(Window, TheStatusTickShowsTheClockTheLoginAndABlinkingNewMessage)
{
    Start();
    window->ShowAlert(QStringLiteral("x"));
    // The slot is called directly rather than waiting 3500 ms; each call is one tick.
    window->tmrStatus_Timer();
    EXPECT_TRUE(Label("picAlert")->isHidden());
    // The clock must read as 24-hour HH:MM.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$")).match(Label("lblDate")->text()).hasMatch())
        << Label("lblDate")->text().toStdString();
    EXPECT_TRUE(Shows(Label("imgLoggedIn"), 10));
    EXPECT_TRUE(Label("imgNewMsg")->pixmap().isNull());

    window->connection().LoggedIn = true;
    window->tmrStatus_Timer();
    EXPECT_TRUE(Shows(Label("imgLoggedIn"), 11));
    EXPECT_TRUE(Label("imgNewMsg")->pixmap().isNull());
    window->store().UnreadCount = 2;
    // With a login and unread messages, each tick toggles the new-message picture: shown, cleared,
    // shown.
    for (bool on : {true, false, true}) {
        window->tmrStatus_Timer();
        EXPECT_EQ(Shows(Label("imgNewMsg"), 12), on);
        EXPECT_EQ(Label("imgNewMsg")->pixmap().isNull(), !on);
    }
    window->store().UnreadCount = 0;
    window->tmrStatus_Timer();
    EXPECT_TRUE(Label("imgNewMsg")->pixmap().isNull());
    // Logged out, the new-message picture stays empty even with unread messages.
    window->connection().LoggedIn = false;
    window->store().UnreadCount = 3;
    window->tmrStatus_Timer();
    EXPECT_TRUE(Shows(Label("imgLoggedIn"), 10));
    EXPECT_TRUE(Label("imgNewMsg")->pixmap().isNull());
}

TEST_F(Window, TheTrayIconCarriesTheStartUpTitleAndALeftClickBringsTheWindowBack)
{
    // A 70-character title is cut to 63. Turkish letters pass unchanged, while Ω comes out as "?".
    EXPECT_EQ(TrayTip(QString(70, QLatin1Char('a'))), QString(63, QLatin1Char('a')));
    EXPECT_EQ(TrayTip(QStringLiteral("Talvinor SMS İstemcisi")), QStringLiteral("Talvinor SMS İstemcisi"));
    EXPECT_EQ(TrayTip(QStringLiteral("Ω SMS")), QStringLiteral("? SMS"));

    Start();
    ASSERT_NE(trayIcon(), nullptr);
    EXPECT_TRUE(trayIcon()->isVisible());
    EXPECT_EQ(trayIcon()->toolTip(), QStringLiteral("Talvinor SMS İstemcisi"));
    window->hide();
    // Context and double-click leave a hidden window hidden; only Trigger brings it back and
    // restores it from minimized.
    window->TrayIcon_Activated(QSystemTrayIcon::Context);
    window->TrayIcon_Activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window->isVisible());
    window->TrayIcon_Activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(Window, EscAndTheMinimizeButtonMinimizeWithoutLosingTheWindow)
{
    Start();
    // Without a notification area the window is minimized, not hidden: it
    // could not come back from a tray that is not there.
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    // Esc in a field minimizes the window. Whether it also hides depends on the notification area
    // being there.
    QTest::keyClick(Find(QStringLiteral("txtUsername")), Qt::Key_Escape);
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(window->isVisible(), !tray);
    window->TrayIcon_Activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    QTest::mouseClick(Label("imgMinimizeButton"), Qt::LeftButton);
    EXPECT_TRUE(window->isMinimized());
}

TEST_F(Window, TheCloseButtonUnloadsTheWindowAndRemovesTheTrayIcon)
{
    Start();
    QSignalSpy unloaded(window.get(), &frmMain::unloaded);
    QTest::mouseClick(Label("imgCloseButton"), Qt::LeftButton);
    // Close emits unloaded exactly once, hides the window and removes the tray icon.
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(trayIcon()->isVisible());
    EXPECT_FALSE(Read(QStringLiteral("TalvinorSMSClient.ini")).contains("Password")) << "nothing is saved on the way out";
}

TEST_F(Window, ThePressOfTheLeftButtonOnTheBodyDragsButNotOnAPage)
{
    Start();
    QSignalSpy drags(window.get(), &gui::SkinnedWindow::dragStarted);
    const QPoint body(150, 395);
    ASSERT_EQ(window->childAt(body), nullptr);
    // A left press and release on bare body emits dragStarted once.
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, body);
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, body);
    EXPECT_EQ(drags.count(), 1);
    // A press on a page box, or a click on a button, starts no drag.
    QTest::mousePress(Find(PageBoxName(Page::Login)), Qt::LeftButton, Qt::NoModifier, QPoint(120, 250));
    QTest::mouseRelease(Find(PageBoxName(Page::Login)), Qt::LeftButton, Qt::NoModifier, QPoint(120, 250));
    QTest::mouseClick(imgButton(2), Qt::LeftButton);
    EXPECT_EQ(drags.count(), 1);
}

TEST_F(Window, AStoreFolderThatCannotBeMadeIsReportedAndTheStartGoesOn)
{
    // A file called users stands where the store folder must be made.
    Write(QStringLiteral("users"), "not a folder");
    Start();
    const QStringList errors = ErrorBoxes();
    ASSERT_EQ(errors.size(), 1);
    // One error box, naming Form_Initialize, and the window still reaches the login page.
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Form_Initialize"))) << errors[0].toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(VisiblePage(), Page::Login);
}
