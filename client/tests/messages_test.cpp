// The window's login, pushed messages and message lists, against a
// scripted service on a real socket.
#include "windowparts.h"

#include "boxrecorder.h"
#include "scriptedservice.h"
#include "text.h"

#include "common/language.h"
#include "platform/inifile.h"
#include "protocol/protocol.h"
#include "sealkit/clscipherbase.h"
#include "textkit/clsstring.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Returns the deciphered first line of a stored message file, so a test can compare what the
// window wrote to disk with the line it pushed. Only the first line is read, and a file that
// cannot be opened gives an empty string.
QString Deciphered(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return sealkit::clsCipherBase().Decrypt(textkit::clsString::CHex2Str(QString::fromLatin1(f.readLine().trimmed())), false);
}

// Gives each test a fresh temporary folder holding the en and tr language files and a settings
// file aimed at this test's own scripted service, then a loaded window. Members used here but not
// declared here, such as window, PageOf and Label, come from the WindowParts base.
class Window : public ::testing::Test, protected WindowParts {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(service.isListening());
        QDir(dir.path()).mkpath(S(u"lang"));
        for (const char *code : {"en", "tr"})
            QFile::copy(S(u"" CLIENT_LANG_DIR "/%1.ini").arg(QLatin1String(code)), dir.filePath(S(u"lang/%1.ini").arg(QLatin1String(code))));
        platform::IniFile ini;
        ini.setIniPath(dir.filePath(S(u"TalvinorSMSClient.ini")));
        ini.WriteValue(S(u"SMSClient"), S(u"Language"), S(u"en"));
        ini.WriteValue(S(u"SMSClient"), S(u"ServerIP"), S(u"127.0.0.1"));
        // The port is the one the scripted service is listening on, so a login connects to this
        // fixture and to no other process.
        ini.WriteValue(S(u"SMSClient"), S(u"ServerPort"), QString::number(service.port()));
        // The sound is not what these tests are about.
        ini.WriteValue(S(u"SMSClient"), S(u"Sound"), S(u"0"));
        // The settings file is written in full before the window is built, because the window
        // starts against it.
        window = std::make_unique<frmMain>(dir.path());
        window->Form_Load();
        // This folder has no sound file, which start-up reports; the boxes
        // that count are those after it.
        boxes.boxes.clear();
    }

    void TearDown() override
    {
        // The window is a base-class member, so it would otherwise outlive dir, service and boxes,
        // which are destroyed first; resetting it here ends it while the folder and socket it uses
        // still exist.
        window.reset();
    }

    // Per-user message folders sit under it, for example users/bob/unread for new messages and
    // users/bob/inbox for opened ones.
    QString Users() const { return dir.filePath(S(u"users")); }

    void Click(QWidget *control) { QTest::mouseClick(control, Qt::LeftButton); }

    // Types the name and password and presses Enter in the password box;
    // returns the service's end and the login message it received.
    QTcpSocket *LogIn(const QString &user, const QString &reply = S(u"(Connected)|1"))
    {
        // Both boxes are cleared before typing, so a second login in the same test does not append
        // to the first name.
        window->ShowPage(Page::Login);
        PageOf<PageLogin>()->txtUsername->clear();
        QTest::keyClicks(PageOf<PageLogin>()->txtUsername, user);
        PageOf<PageLogin>()->txtPassword->clear();
        QTest::keyClicks(PageOf<PageLogin>()->txtPassword, S(u"pw"));
        QTest::keyClick(PageOf<PageLogin>()->txtPassword, Qt::Key_Return);
        QTcpSocket *socket = service.Accept();
        // A null result means no connection arrived; callers assert on it.
        if (!socket)
            return nullptr;
        (void)QTest::qWaitFor([&] { return window->connection().LoginPending; }, 10000);
        socket->readAll();
        // The number after the bar controls the phone-number box: with "|0" it stays disabled and
        // with "|1" it is enabled, as the first test shows.
        service.SendEnciphered(socket, protocol::CMD_LOGIN_REPLY, reply);
        (void)QTest::qWaitFor([&] { return !window->connection().LoginPending; }, 10000);
        return socket;
    }

    void Push(QTcpSocket *socket, const QString &line)
    {
        const int before = PageOf<PageInbox>()->lvInbox->topLevelItemCount();
        const qsizetype records = window->store().InboxMessages.size();
        service.SendEnciphered(socket, protocol::CMD_NEW_SMS, line);
        // The wait is on the stored record count rather than the list rows, so it also holds when
        // the inbox page is not refilled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->store().InboxMessages.size() > records; }, 10000));
        (void)before;
    }

    // Joins columns 0 and 1 of each top-level row, for example "24/03/01 09:00:00 +905557770002",
    // so that row order can be compared as one list.
    QStringList Rows(QTreeWidget *list) const
    {
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0) + S(u" ") + list->topLevelItem(i)->text(1);
        return rows;
    }

    QTemporaryDir dir;
    ScriptedService service;
    // Records message boxes instead of showing them; its answers queue supplies replies to
    // questions.
    BoxRecorder boxes;
};

} // namespace

TEST_F(Window, ALoginSetsTheNumberBoxAndAPushIsListedUnreadAtOnce)
{
    QTcpSocket *socket = LogIn(S(u"bob"), S(u"(Connected)|0"));
    ASSERT_TRUE(socket);
    ASSERT_TRUE(window->connection().LoggedIn);
    EXPECT_EQ(window->currentPage(), Page::Menu);
    EXPECT_FALSE(PageOf<PageNewSMS>()->txtPhoneNumber->isEnabled());
    EXPECT_TRUE(QDir(Users()).exists(S(u"bob/unread")));

    window->ShowPage(Page::Inbox);
    // The fields of a pushed line are recipient, sender, date and text. The older message is
    // pushed first, yet the list puts the newer one on top, and a push addressed to a different
    // name is still listed.
    Push(socket, S(u"bob,+905557770001,24/01/05 10:00:00,hello"));
    Push(socket, S(u"Moderator,+905557770002,24/03/01 09:00:00,newer"));
    EXPECT_EQ(Rows(PageOf<PageInbox>()->lvInbox),
              (QStringList{S(u"24/03/01 09:00:00 +905557770002"), S(u"24/01/05 10:00:00 +905557770001")}));
    EXPECT_EQ(window->store().UnreadCount, 2);
    EXPECT_EQ(Label("lblAlert")->text(), common::LanguageText(S(u"new_sms_message")) + S(u"!"));
    EXPECT_FALSE(Label("picAlert")->isHidden());
    // The status timer is called directly, so the new-message picture is set without waiting for
    // the timer to fire.
    window->tmrStatus_Timer();
    EXPECT_FALSE(Label("imgNewMsg")->pixmap().isNull());
    EXPECT_TRUE(boxes.boxes.isEmpty());

    // Logging in again with free numbers enables the box.
    LogIn(S(u"bob"), S(u"(Connected)|1"));
    EXPECT_TRUE(PageOf<PageNewSMS>()->txtPhoneNumber->isEnabled());
}

TEST_F(Window, OpeningMarksReadAndMovesTheFileOnce)
{
    QTcpSocket *socket = LogIn(S(u"bob"));
    window->ShowPage(Page::Inbox);
    Push(socket, S(u"bob,+905557770001,24/01/05 10:00:00,hello|world"));
    QTreeWidget *list = PageOf<PageInbox>()->lvInbox;
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    // The single click selects the row and the double click opens it; both go to the row's centre
    // inside the viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());

    EXPECT_TRUE(list->isHidden());
    EXPECT_FALSE(PageOf<PageInbox>()->txtIncomingSMS->isHidden());
    EXPECT_EQ(PageOf<PageInbox>()->txtIncomingSMS->toPlainText(),
              S(u"To: bob\nFrom: +905557770001\nDate: 24/01/05 10:00:00\nhello\nworld"));
    EXPECT_EQ(window->store().UnreadCount, 0);
    const QStringList inbox = QDir(Users() + S(u"/bob/inbox")).entryList(QDir::Files);
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_TRUE(QDir(Users() + S(u"/bob/unread")).entryList(QDir::Files).isEmpty());
    // Opening moves the file from unread to inbox without changing what it holds.
    EXPECT_EQ(Deciphered(Users() + S(u"/bob/inbox/") + inbox[0]), S(u"bob,+905557770001,24/01/05 10:00:00,hello|world"));

    // Back shows the list again, with the row read; opening again moves nothing.
    window->HideAlert();
    window->imgButton_Click(3);
    EXPECT_FALSE(list->isHidden());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
    // The same single file name remains, so a row that has already been read is not moved again.
    EXPECT_EQ(QDir(Users() + S(u"/bob/inbox")).entryList(QDir::Files), inbox);
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

TEST_F(Window, DeleteTakesTheRowSelectedWhenAskedThoughAPushMovesIt)
{
    QTcpSocket *socket = LogIn(S(u"bob"));
    window->ShowPage(Page::Inbox);
    // Rows sort newest first, so the older "+2" message is row 1.
    Push(socket, S(u"bob,+1,24/01/05 10:00:00,keep"));
    Push(socket, S(u"bob,+2,24/01/04 10:00:00,delete me"));
    QTreeWidget *list = PageOf<PageInbox>()->lvInbox;
    list->setCurrentItem(list->topLevelItem(1));
    ASSERT_EQ(list->currentItem()->text(1), S(u"+2"));

    // While the question is open, a newer message arrives and takes row 0.
    QList<common::Box> asked;
    const auto previous = common::SetBoxHandler([&](const common::Box &box) {
        asked << box;
        // This push runs while the delete question is open. The newer "+3" message takes row 0 and
        // moves the selected "+2" down to row 2, yet "+2" is still the one expected to be deleted.
        Push(socket, S(u"bob,+3,24/06/01 10:00:00,newest"));
        return QMessageBox::Yes;
    });
    QTest::keyClick(list, Qt::Key_Delete);
    // SetBoxHandler returns the handler it replaces. Restoring it sends later boxes back to the
    // recorder.
    common::SetBoxHandler(previous);

    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].text, common::LanguageText(S(u"are_you_sure_you_want_to_delete")));
    EXPECT_EQ(asked[0].title, common::LanguageText(S(u"question")));
    EXPECT_EQ(Rows(list), (QStringList{S(u"24/06/01 10:00:00 +3"), S(u"24/01/05 10:00:00 +1")}));
    // Three messages were pushed and one was deleted, so two remain unread.
    EXPECT_EQ(window->store().UnreadCount, 2);
    QStringList left;
    for (const QString &name : QDir(Users() + S(u"/bob/unread")).entryList(QDir::Files))
        left << Deciphered(Users() + S(u"/bob/unread/") + name).section(QLatin1Char(','), 3);
    left.sort();
    EXPECT_EQ(left, (QStringList{S(u"keep"), S(u"newest")}));

    // No is no.
    list->setCurrentItem(list->topLevelItem(0));
    // The queued No is given as the answer to the next question, so both rows stay.
    boxes.answers << QMessageBox::No;
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->topLevelItemCount(), 2);
}

TEST_F(Window, TheLoginUsesTheNameAsPressedAndAnotherUserGetsOwnLists)
{
    // bob has a sent copy.
    QTcpSocket *socket = LogIn(S(u"bob"));
    ASSERT_TRUE(socket);
    // Writes a sent copy for bob directly, so the sent page has one row to leak if it is not
    // cleared.
    window->store().NewSMSSave(S(u"bob"), S(u"+905551110001"), S(u"to Ann"), QDateTime::currentDateTime());
    window->ShowPage(Page::SentItems);
    ASSERT_EQ(PageOf<PageSent>()->lvSent->topLevelItemCount(), 1);

    // The name box changes after the login button, before the service answers.
    window->ShowPage(Page::Login);
    PageOf<PageLogin>()->txtUsername->setText(S(u"ann"));
    PageOf<PageLogin>()->txtPassword->setText(S(u"pw"));
    // Button 1 on the login page starts the login. The name is changed at once, before the service
    // answers.
    window->imgButton_Click(1);
    PageOf<PageLogin>()->txtUsername->setText(S(u"zed"));
    QTcpSocket *ann = service.Accept();
    ASSERT_TRUE(ann);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->connection().LoginPending; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ann->bytesAvailable() > 0 || ann->waitForReadyRead(50); }, 10000));
    // One trailing byte of the raw message is dropped before decoding. The data starts with the
    // name as it was when the button was pressed, not the later "zed".
    const auto login = protocol::DecodeMessage(QString::fromLatin1(ann->readAll()).chopped(1));
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->data.startsWith(S(u"ann^")));
    service.SendEnciphered(ann, protocol::CMD_LOGIN_REPLY, S(u"(Connected)|1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->connection().LoggedIn; }, 10000));

    platform::IniFile ini;
    ini.setIniPath(window->settingsPath());
    // The accepted login stores the user name in the settings file, and only ann's folder is made.
    EXPECT_EQ(ini.ReadValue(S(u"SMSClient"), S(u"UserName"), QString()), S(u"ann"));
    EXPECT_TRUE(QDir(Users()).exists(S(u"ann")));
    EXPECT_FALSE(QDir(Users()).exists(S(u"zed")));
    // ann's sent folder is empty, so the page is not refilled: it must
    // not show bob's message.
    window->ShowPage(Page::SentItems);
    EXPECT_EQ(PageOf<PageSent>()->lvSent->topLevelItemCount(), 0);
}

TEST_F(Window, ARefusedLoginShowsTheAlertOnce)
{
    window->ShowPage(Page::Login);
    QTest::keyClicks(PageOf<PageLogin>()->txtUsername, S(u"bob"));
    window->imgButton_Click(1);
    QTcpSocket *socket = service.Accept();
    ASSERT_TRUE(socket);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->connection().LoginPending; }, 10000));
    // Closing the service's end while the login is pending counts as a refused login.
    socket->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->connection().LoginPending; }, 10000));
    EXPECT_EQ(Label("lblAlert")->text(), common::LanguageText(S(u"login_failed")) + S(u"."));
    EXPECT_FALSE(window->connection().LoggedIn);

    window->ShowPage(Page::Login);
    window->HideAlert();
    // A name with spaces is refused with the English-characters alert before any connection is
    // made.
    PageOf<PageLogin>()->txtUsername->setText(S(u"b o b"));
    window->imgButton_Click(1);
    EXPECT_EQ(Label("lblAlert")->text(), common::LanguageText(S(u"use_only_english_characters")));
}

// A name the client refuses never reaches the connection: the box keeps
// what was typed, and the saved login stays in memory and in the file.
TEST_F(Window, ARefusedNameLeavesTheSavedLoginAsItWas)
{
    const QString digest = S(u"0123456789ABCDEF0123456789ABCDEF");
    platform::IniFile ini;
    ini.setIniPath(window->settingsPath());
    ini.WriteValue(S(u"SMSClient"), S(u"UserName"), S(u"bob"));
    ini.WriteValue(S(u"SMSClient"), S(u"SavePassword"), S(u"1"));
    ini.WriteValue(S(u"SMSClient"), S(u"Password"), digest);
    // The window is rebuilt so that it starts from the rewritten file with a saved login.
    window = std::make_unique<frmMain>(dir.path());
    window->Form_Load();
    // Start-up reports the missing sound file; only the boxes after this point count.
    boxes.boxes.clear();
    QFile file(window->settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file's bytes are kept so they can be compared after the settings page saves.
    const QByteArray before = file.readAll();
    file.close();

    window->ShowPage(Page::Login);
    PageOf<PageLogin>()->txtUsername->setText(S(u"bob smith"));
    window->imgButton_Click(1);
    EXPECT_EQ(Label("lblAlert")->text(), common::LanguageText(S(u"use_only_english_characters")));
    EXPECT_EQ(PageOf<PageLogin>()->txtUsername->text(), S(u"bob smith"));
    EXPECT_EQ(window->settings().userName, S(u"bob"));
    EXPECT_TRUE(window->settings().savePassword);
    EXPECT_EQ(window->settings().passwordDigest, digest);
    // No connection was even tried.
    EXPECT_EQ(window->connection().wClient(), nullptr);

    window->HideAlert();
    window->ShowPage(Page::Settings);
    // Saving the settings page rewrites the file from memory. Identical bytes show that the
    // refused name never reached the stored settings.
    window->imgButton_Click(1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // The login page shows the saved login again.
    window->ShowPage(Page::Login);
    EXPECT_EQ(PageOf<PageLogin>()->txtUsername->text(), S(u"bob"));
    EXPECT_EQ(PageOf<PageLogin>()->txtPassword->text(), digest);
    EXPECT_TRUE(PageOf<PageLogin>()->chkSavePassword->isChecked());
}
