/*
 * Checks that common::LogError appends an entry to the error log before it shows its warning box,
 * and that ShowBox centres a box over the program's window. Each error test queues a timer that
 * runs inside the box's modal loop, records what the box and the log hold, and presses OK. The
 * fixture gives each test its own log and deletes it afterwards. main picks the offscreen platform
 * so that the boxes open without a screen.
 */
#include "common/boxes.h"
#include "common/errorlog.h"
#include "platform/error.h"
#include "ownerrorlog.h"
#include "text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct SeenBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QByteArray logWhileOpen;
};

// Waits in the box's own event loop for the box, notes what it shows and
// what the log holds meanwhile, then presses its OK button.
void AnswerNextBox(SeenBox &seen)
{
    // The zero timer fires inside the box's modal loop; until a visible QMessageBox is the active
    // modal widget, it queues itself again.
    QTimer::singleShot(0, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            AnswerNextBox(seen);
            return;
        }
        // The log is read while the box is still open, so an entry found there was written before
        // the box appeared.
        seen = {true, box->windowTitle(), box->text(), box->icon(), box->textFormat(), ReadErrorLog()};
        box->button(QMessageBox::Ok)->click();
    });
}

SeenBox FailAndLog(int number, const QString &description, const QString &procedureName)
{
    SeenBox seen;
    AnswerNextBox(seen);
    try {
        // LogError is given only the form and the procedure, yet the box shows the number and the
        // description, so it is called while the thrown error is being handled.
        throw platform::Error(number, description);
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), procedureName);
    }
    return seen;
}

class ErrorBox : public ::testing::Test {
protected:
    void SetUp() override { UseOwnErrorLog(); }
    void TearDown() override { QFile::remove(ErrorLogPath()); }
};

} // namespace

TEST_F(ErrorBox, ShowsTheErrorTextAfterTheEntryIsWritten)
{
    const SeenBox seen = FailAndLog(6, QStringLiteral("Overflow"), QStringLiteral("ShowPage"));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Error"));
    // The box text is the number, a blank and the description, then CR LF, then the form and the
    // procedure; the log entry puts an "Error occured in" line before it.
    EXPECT_EQ(seen.text, QStringLiteral("6 Overflow\r\nfrmMain : ShowPage"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_TRUE(seen.logWhileOpen.endsWith("Error occured in: frmMain-->ShowPage\n6 Overflow\r\nfrmMain : ShowPage\n"))
        << seen.logWhileOpen.constData();
}

TEST_F(ErrorBox, EachErrorIsWrittenAndClosedBeforeItsBox)
{
    const SeenBox first = FailAndLog(5, QStringLiteral("first"), QStringLiteral("Form_Load"));
    const SeenBox second = FailAndLog(9, QStringLiteral("second"), QStringLiteral("SetLanguage"));
    ASSERT_TRUE(first.shown && second.shown);
    EXPECT_EQ(first.logWhileOpen.count("Error occured in: "), 1);
    EXPECT_EQ(second.logWhileOpen.count("Error occured in: "), 2);
    // The second entry is appended after the first, which stays as it was.
    EXPECT_TRUE(second.logWhileOpen.startsWith(first.logWhileOpen));
    EXPECT_EQ(second.text, QStringLiteral("9 second\r\nfrmMain : SetLanguage"));
}

TEST_F(ErrorBox, DescriptionIsShownAsPlainText)
{
    const SeenBox seen = FailAndLog(13, QStringLiteral("<b>bold</b>"), QStringLiteral("ShowPage"));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, QStringLiteral("13 <b>bold</b>\r\nfrmMain : ShowPage"));
    EXPECT_EQ(seen.format, Qt::PlainText);
}

// A box opens centred over the program's window, wherever that window is
// (within the offscreen platform's 800 x 600 screen).
TEST(Boxes, ABoxOpensCentredOverItsWindow)
{
    // At (480, 360) the 300 by 200 window reaches (780, 560), near the screen's edge.
    for (const QPoint corner : {QPoint(0, 0), QPoint(480, 360)}) {
        SCOPED_TRACE(corner.x());
        QWidget window;
        window.setGeometry(QRect(corner, QSize(300, 200)));
        window.show();
        QRect boxPlace;
        QTimer::singleShot(0, [&boxPlace] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxPlace = box->frameGeometry();
                box->button(QMessageBox::Ok)->click();
            }
        });
        common::ShowBox({QMessageBox::Warning, S(u"Error"), S(u"Something failed"), QMessageBox::Ok});
        ASSERT_TRUE(boxPlace.isValid());
        const QPoint offCentre = boxPlace.center() - window.frameGeometry().center();
        // Allows a few pixels of rounding between the two centres.
        EXPECT_LE(offCentre.manhattanLength(), 4) << boxPlace.x() << "," << boxPlace.y();
    }
}

int main(int argc, char **argv)
{
    // The boxes need no screen; test discovery runs without ctest's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
