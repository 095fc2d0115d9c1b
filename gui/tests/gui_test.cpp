/*
 * Checks the gui layer by drawing and by sending events straight to widgets. The letter-room tests
 * paint text unclipped with FreeInk to learn how many rows it inks above and below the baseline.
 * They then require a list row, or the gap between two text-box baselines, to hold that much. The
 * window tests send mouse events with sendEvent, so the event filter runs before the call returns
 * and positions and signal counts can be read at once. The message-box tests compare what a
 * BoxRecorder collected with the expected icons, buttons, texts and titles.
 */
#include "gui/arbutton.h"
#include "gui/letterroom.h"
#include "gui/msgbox.h"
#include "gui/skinnedwindow.h"

#include "boxrecorder.h"
#include "common/errorlog.h"
#include "common/language.h"
#include "platform/error.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The same colour as the windows' colour key, RGB(255, 0, 255).
const QRgb Key = qRgb(255, 0, 255);

// 40 x 30, grey, with a keyed 5 x 5 corner and a keyed pixel in the middle.
QImage SmallSkin()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(87, 101, 108));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, Key);
    image.setPixel(20, 15, Key);
    // One step off the key in blue: the shape test expects this pixel inside the shape, so only an
    // exact match is left out.
    image.setPixel(21, 15, qRgb(255, 0, 254));
    return image;
}

void SendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint local)
{
    // The global position is mapped from the target, so the window computes its grab offset from
    // real screen points.
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Rows of pixels in `area` that hold ink: a pixel clearly darker than the
// white the text is drawn on.
QList<int> InkRows(const QImage &image, const QRect &area)
{
    QList<int> rows;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 200) {
                rows << y;
                break;
            }
    return rows;
}

// How many rows of pixels the text takes when nothing cuts it: above and
// below its baseline.
struct Ink {
    int above = 0;
    int below = 0;
    // Rows holding ink; fewer than above + below when a gap, as between a dot and its letter,
    // holds none.
    int rows = 0;
};
Ink FreeInk(const QString &text, const QFont &font)
{
    // Four line heights with the baseline in the middle leave room for any mark or descender, so
    // nothing is cut at the image's edge.
    const int size = 4 * QFontMetrics(font).height();
    QImage image(QFontMetrics(font).horizontalAdvance(text) + 10, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int baseline = size / 2;
    {
        // The painter is scoped so that it ends before the image is read.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(5, baseline, text);
    }
    const QList<int> rows = InkRows(image, image.rect());
    // With the baseline at 40 and ink on rows 30 to 43, above is 10 and below is 4, the baseline
    // row counting below; no ink gives all zeros, which the callers' ASSERT_GT catches.
    return rows.isEmpty() ? Ink{} : Ink{baseline - rows.first(), rows.last() - baseline + 1, int(rows.size())};
}

QFont SizedFont(qreal points, bool bold)
{
    // Starting from the application font keeps the family the widgets use; only size and weight
    // vary.
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Key presses for each character, as a keyboard with Turkish letters sends them.
void Type(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        // Key code 0 with the character as the event's text, so the box inserts the text as typed.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

// Marked capitals, the dotted İ and descenders on one line, so a row must hold both extremes at
// once.
const QString MarksAndDescenders = QStringLiteral(u"Ömer Öztürk Üsküdar İbrahim Ğ Çağrı Şişli gjy");

} // namespace

// Both windows show Turkish names: a row of a list holds the marks above
// the capitals and the descenders whole, at the sizes the lists use.
TEST(LetterRoom, AListRowShowsMarkedCapitalsAndDescendersWhole)
{
    // Made the application's style before the list exists, so that the list's rows are sized by
    // WindowStyle.
    gui::UseWindowStyle();
    for (const qreal points : {7.0, 8.0, 9.0, 10.0, 12.0}) {
        for (const bool bold : {false, true}) {
            SCOPED_TRACE(testing::Message() << points << (bold ? " bold" : ""));
            const QFont font = SizedFont(points, bold);
            QTreeWidget list;
            list.setFont(font);
            list.setRootIsDecorated(false);
            list.setHeaderHidden(true);
            list.setUniformRowHeights(true);
            // Wide enough for the whole text, so eliding cannot drop letters.
            list.resize(QFontMetrics(font).horizontalAdvance(MarksAndDescenders) + 40, 120);
            auto *row = new QTreeWidgetItem(&list, {MarksAndDescenders});
            // A second row below the first, so the first is bounded by a neighbour as in a filled
            // list.
            new QTreeWidgetItem(&list, {MarksAndDescenders});
            list.show();
            // Grabbed from the viewport, whose coordinates visualItemRect uses.
            const QImage shown = list.viewport()->grab().toImage();
            const QRect place = list.visualItemRect(row);
            const Ink free = FreeInk(MarksAndDescenders, font);
            ASSERT_GT(free.rows, 0);
            EXPECT_GE(place.height(), free.above + free.below);
            // Every row of the text's pixels is drawn inside the row.
            EXPECT_EQ(InkRows(shown, place).size(), free.rows);
        }
    }
}

// Two lines of a text box: "Ümit" wrapped under "görüşmesi" keeps the
// dots of its Ü apart from the g above, as it does when typed on a line of
// its own.
TEST(LetterRoom, LinesOfATextBoxHoldTheirMarksAndDescenders)
{
    for (const qreal points : {8.0, 9.0, 10.0}) {
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(testing::Message() << points << (typed ? " typed" : " wrapped"));
            const QFont font = SizedFont(points, false);
            QTextEdit box;
            box.setFont(font);
            box.resize(QFontMetrics(font).horizontalAdvance(QStringLiteral(u"görüşmesi Ümit")), 200);
            if (!typed) {
                box.setLineWrapMode(QTextEdit::FixedPixelWidth);
                // The wrap width fits "görüşmesi " plus a few pixels, so "Ümit" goes to a second
                // line of the same block; typed text gets a second block from Return instead.
                box.setLineWrapColumnOrWidth(QFontMetrics(font).horizontalAdvance(QStringLiteral(u"görüşmesi ")) + 4);
            }
            // Called before the text arrives, so KeepRoom runs on each change that brings it.
            gui::GiveLinesRoom(&box);
            box.show();
            if (typed) {
                box.setFocus();
                Type(&box, QStringLiteral(u"görüşmesi"));
                QTest::keyClick(&box, Qt::Key_Return);
                Type(&box, QStringLiteral(u"Ümit"));
            } else {
                box.setPlainText(QStringLiteral(u"görüşmesi Ümit"));
            }
            // Lets the box lay out its document before the line positions are read.
            QApplication::processEvents();

            QList<qreal> baselines;
            for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
                const QTextLayout *layout = block.layout();
                for (int i = 0; i < layout->lineCount(); ++i)
                    baselines << layout->position().y() + layout->lineAt(i).y() + layout->lineAt(i).ascent();
            }
            // Both ways of entering the text must give exactly two lines, whether one block wraps
            // or two blocks hold one line each.
            ASSERT_EQ(baselines.size(), 2);
            // Measured from free ink, as the tallest marks and deepest descenders the text box
            // must keep apart.
            const Ink capitals = FreeInk(QStringLiteral(u"ÖÜİĞ"), font);
            const Ink descenders = FreeInk(QStringLiteral(u"ÇŞğg"), font);
            // The descenders of the first line and the marks of the second
            // share no row of pixels.
            EXPECT_GE(baselines[1] - baselines[0], capitals.above + descenders.below);
        }
    }
}

TEST(SkinnedWindow, ShapeLeavesOutExactlyTheColourKeyPixels)
{
    gui::SkinnedWindow window;
    window.setSkin(SmallSkin());
    EXPECT_EQ(window.size(), QSize(40, 30));
    // The mask is in widget coordinates, which match the skin's pixels since the window takes the
    // skin's size.
    const QRegion shape = window.mask();
    // (0, 0) and (4, 4) are corners of the keyed square, (5, 4) is just right of it, (20, 15) is
    // the keyed middle pixel, (21, 15) the near-key pixel and (39, 29) the last pixel.
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(4, 4)));
    EXPECT_FALSE(shape.contains(QPoint(20, 15)));
    EXPECT_TRUE(shape.contains(QPoint(5, 4)));
    EXPECT_TRUE(shape.contains(QPoint(21, 15)));
    EXPECT_TRUE(shape.contains(QPoint(39, 29)));
}

TEST(SkinnedWindow, IsFramelessWithMinimizeAndSystemMenuAndTakesItsOpacity)
{
    gui::SkinnedWindow window;
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    window.setAlpha(200);
    EXPECT_NEAR(window.windowOpacity(), 200 / 255.0, 0.005);
    window.setAlpha(255);
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
}

TEST(SkinnedWindow, OnlyTheLeftButtonAloneDragsTheWindow)
{
    // Each case names a target, a first event and the buttons held; drags says whether that event
    // starts a drag.
    struct Case {
        const char *name;
        bool onMoveHandle;
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        bool drags;
    } cases[] = {
        {"left press on the body", false, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, true},
        {"right press on the body", false, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, false},
        {"left press while right held", false, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton | Qt::RightButton, false},
        {"move over a page with left held", true, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, true},
        {"move over a page with left and right", true, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton, false},
        {"move over a page, no button", true, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, false},
    };
    for (const Case &c : cases) {
        gui::SkinnedWindow window;
        window.setSkin(SmallSkin());
        auto *page = new QLabel(&window);
        page->setGeometry(10, 10, 20, 15);
        // The page is a handle whose moves with the left button held also start a drag.
        window.addDragHandle(page, true);
        // A known start, so that each move can be measured from it.
        window.move(100, 100);
        window.show();
        // The expected moves below hold only where the window manager refuses a system move and
        // the window follows the pointer itself.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QSignalSpy started(&window, &gui::SkinnedWindow::dragStarted);

        QWidget *target = c.onMoveHandle ? static_cast<QWidget *>(page) : &window;
        // (12, 8) lies inside the page's 20 x 15 rect when sent to the page, and on the body when
        // sent to the window.
        SendMouse(target, c.type, c.button, c.buttons, QPoint(12, 8));
        EXPECT_EQ(started.size(), c.drags ? 1 : 0) << c.name;
        // Without a window manager the window follows the pointer itself.
        const QPoint before = window.pos();
        SendMouse(target, QEvent::MouseMove, Qt::NoButton, c.buttons, QPoint(32, 38));
        // A drag moves the window by the pointer's travel from (12, 8) to (32, 38), that is (20,
        // 30); every other case leaves the window in place.
        EXPECT_EQ(window.pos() - before, c.drags ? QPoint(20, 30) : QPoint(0, 0)) << c.name;
        // The release ends following, so a later move with no button must leave the window where
        // it stopped.
        SendMouse(target, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(32, 38));
        const QPoint released = window.pos();
        SendMouse(target, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(50, 50));
        EXPECT_EQ(window.pos(), released) << c.name;
    }
}

TEST(SkinnedWindow, PressOnAHandleDragsButAMoveOverItDoesNotUnlessAsked)
{
    gui::SkinnedWindow window;
    window.setSkin(SmallSkin());
    auto *caption = new QLabel(&window);
    caption->setGeometry(5, 0, 30, 8);
    // Added without moveStartsDrag, so only a press on the caption starts a drag.
    window.addDragHandle(caption);
    window.show();
    QSignalSpy started(&window, &gui::SkinnedWindow::dragStarted);
    SendMouse(caption, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(2, 2));
    EXPECT_EQ(started.size(), 0);
    SendMouse(caption, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(2, 2));
    EXPECT_EQ(started.size(), 1);
}

TEST(ARButton, ClickCaptionAndToolTip)
{
    gui::ARButton button;
    button.setCaption(QStringLiteral("Kaydet"));
    button.setToolTip(QStringLiteral("Kaydet"));
    button.resize(80, 24);
    button.show();
    QSignalSpy clicked(&button, &gui::ARButton::clicked);
    // Only the left click counts; Space with focus must give the second click.
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::RightButton);
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_EQ(button.caption(), QStringLiteral("Kaydet"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Kaydet"));
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicked.size(), 2);
}

TEST(MsgBox, StylesGiveIconsAndButtonsAndKeysGiveTexts)
{
    // English texts are loaded first, so the keys below resolve to English words, and the assert
    // checks that they do.
    common::languageCode = QStringLiteral("en");
    common::ReadUnicodeLang();
    ASSERT_EQ(common::LanguageText(QStringLiteral("warning")), QStringLiteral("Warning"));

    BoxRecorder recorder;
    // One answer for each of the first three boxes, taken in order.
    recorder.answers = {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::No};
    EXPECT_EQ(gui::MsgBox(QStringLiteral("message_is_empty"), gui::vbExclamation, QStringLiteral("warning")), QMessageBox::Ok);
    EXPECT_EQ(gui::MsgBox(QStringLiteral("settings_saved"), gui::vbInformation, QStringLiteral("information")), QMessageBox::Ok);
    EXPECT_EQ(gui::MsgBoxText(QStringLiteral("Delete it?"), gui::vbYesNoQuestion, QStringLiteral("Sound")), QMessageBox::No);
    EXPECT_EQ(gui::MsgBoxText(QStringLiteral("Again?"), gui::vbYesNoQuestion, QString()), QMessageBox::Yes);

    ASSERT_EQ(recorder.boxes.size(), 4);
    const common::Box &refusal = recorder.boxes[0];
    EXPECT_EQ(refusal.icon, QMessageBox::Warning);
    EXPECT_EQ(refusal.buttons, QMessageBox::Ok);
    EXPECT_EQ(refusal.text, QStringLiteral("The message is empty."));
    EXPECT_EQ(refusal.title, QStringLiteral("Warning"));
    EXPECT_EQ(recorder.boxes[1].icon, QMessageBox::Information);
    EXPECT_EQ(recorder.boxes[1].buttons, QMessageBox::Ok);
    EXPECT_EQ(recorder.boxes[2].icon, QMessageBox::Question);
    EXPECT_EQ(recorder.boxes[2].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(recorder.boxes[2].text, QStringLiteral("Delete it?"));
    EXPECT_EQ(recorder.boxes[2].title, QStringLiteral("Sound"));
}

TEST(MsgBox, TheErrorBoxGoesThroughTheSameSeam)
{
    // The error log goes to a file of the tests' own.
    common::errorLogName = QStringLiteral("gui_tests.log");
    BoxRecorder recorder;
    try {
        throw platform::Error(6, QStringLiteral("Overflow"));
    } catch (...) {
        // Called while the thrown error is being handled; the box text must carry its message.
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("SetLanguage"));
    }
    ASSERT_EQ(recorder.boxes.size(), 1);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(recorder.boxes[0].text.contains(QStringLiteral("Overflow")));
}

TEST(MsgBox, AQuestionTakesYesOnEnterAndNoOnEsc)
{
    const struct {
        Qt::Key key;
        QMessageBox::StandardButton answer;
    } cases[] = {{Qt::Key_Return, QMessageBox::Yes}, {Qt::Key_Escape, QMessageBox::No}};
    for (const auto &c : cases) {
        // The real box: the key goes to it once it is shown.
        QTimer::singleShot(0, [key = c.key] {
            QWidget *box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, key);
        });
        EXPECT_EQ(gui::MsgBoxText(QStringLiteral("Delete?"), gui::vbYesNoQuestion, QStringLiteral("Question")), c.answer) << c.key;
    }
}
