// The client window against the installed service on the simulated modem:
// logins, messages from phones arriving in the lists, and the store that
// outlives the client.
#include "headertextedit.h"
#include "uflist.h"
#include "windowparts.h"

#include "gui/arbutton.h"
#include "programfolder.h"

#include "boxrecorder.h"
#include "text.h"

#include "common/language.h"
#include "platform/inifile.h"
#include "sealkit/clscipherbase.h"
#include "textkit/clsstring.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

class ClientEndToEnd : public ::testing::Test, protected WindowParts {
protected:
    // The order matters: the port is chosen first and written into both the service settings and
    // the client ini so the two agree, the users go into the database before the service starts,
    // and the client is started only once the service listens. Any ASSERT failing here skips the
    // test body.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        port = freeTcpPort();
        folder.writeServiceSettings({{S(u"port"), QString::number(port)}, {S(u"sms_check_interval"), S(u"5")}});
        // The manual-numbers option is what lets this user type numbers; the tests later find the
        // phone-number field enabled for this user and disabled for the moderator and for a user
        // added without it.
        AddUser({S(u"--user"), S(u"bob"), S(u"--password"), S(u"bobpw"), S(u"--manual-numbers")});
        AddUser({S(u"--user"), S(u"mod1"), S(u"--password"), S(u"mod1pw"), S(u"--moderator")});
        platform::IniFile ini;
        ini.setIniPath(folder.filePath(S(u"TalvinorSMSClient.ini")));
        ini.WriteValue(S(u"SMSClient"), S(u"Language"), S(u"en"));
        ini.WriteValue(S(u"SMSClient"), S(u"ServerIP"), S(u"127.0.0.1"));
        ini.WriteValue(S(u"SMSClient"), S(u"ServerPort"), QString::number(port));
        // The sound is not what these tests are about.
        ini.WriteValue(S(u"SMSClient"), S(u"Sound"), S(u"0"));

        // The modem is made ready before the service process is started.
        modem = std::make_unique<SimulatedModem>(folder);
        ASSERT_TRUE(modem->isReady());
        service.reset(folder.newProcess(S(u"TalvinorSMSSvc"), {}));
        // Standard output is thrown away; standard error goes to a file in the program folder so a
        // failed start leaves something to read.
        service->setStandardOutputFile(QProcess::nullDevice());
        service->setStandardErrorFile(folder.filePath(S(u"service-stderr.log")));
        service->start();
        // Waits up to 20 s for the service to listen on the chosen port.
        ASSERT_TRUE(waitUntilListening(port, 20000, service.get()));
        StartClient();
    }

    // Teardown runs in the reverse order of SetUp: the client window first, then the service,
    // which gets up to 30 s to stop, and the modem last.
    void TearDown() override
    {
        window.reset();
        if (service) {
            service->terminate();
            EXPECT_TRUE(service->waitForFinished(30000));
        }
        modem.reset();
    }

    // Appends the database folder to every call, so callers pass only the user options. An ASSERT
    // failing here returns from this helper only, not from the calling test.
    void AddUser(QStringList arguments)
    {
        arguments << S(u"--db") << folder.filePath(S(u"db"));
        QProcess add;
        // The empty u"" literal joined with the macro makes the program path a UTF-16 literal for
        // S.
        add.start(S(u"" ADDUSER_PROGRAM), arguments);
        ASSERT_TRUE(add.waitForFinished(30000));
        ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().constData();
    }

    // The old window is destroyed before the new one is built, so two clients never share the
    // folder. The first test calls this again to act out a restart on the same store.
    void StartClient()
    {
        window.reset();
        window = std::make_unique<frmMain>(folder.path());
        window->Form_Load();
    }

    // Logs in from the login page; true when the service accepted.
    bool LogIn(const QString &user, const QString &password)
    {
        // Any earlier alert is hidden first; otherwise a visible alert would satisfy the wait
        // below at once and the login would be judged before the service answered.
        window->HideAlert();
        window->ShowPage(Page::Login);
        PageOf<PageLogin>()->txtUsername->setText(user);
        // The password is cleared and then typed key by key, so it goes through the field's key
        // handling; Return submits the login.
        PageOf<PageLogin>()->txtPassword->clear();
        QTest::keyClicks(PageOf<PageLogin>()->txtPassword, password);
        QTest::keyClick(PageOf<PageLogin>()->txtPassword, Qt::Key_Return);
        (void)QTest::qWaitFor([&] { return window->connection().LoggedIn || !Label("picAlert")->isHidden(); }, 20000);
        return window->connection().LoggedIn;
    }

    bool WaitForInbox(qsizetype count)
    {
        // Succeeds once the store holds at least count messages, waiting up to 100 s for the
        // service to pass on a delivered message.
        return QTest::qWaitFor([&] { return window->store().InboxMessages.size() >= count; }, 100000);
    }

    QString Folder(const char *user, const char *name) const
    {
        // For example, Folder("bob", "unread") gives <program folder>/users/bob/unread.
        return folder.filePath(S(u"users/%1/%2").arg(QLatin1String(user), QLatin1String(name)));
    }

    // Returns an empty string when the file cannot be opened; otherwise only the first line is
    // used: it is trimmed, read as hex, turned into text and then decrypted.
    static QString Deciphered(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return sealkit::clsCipherBase().Decrypt(textkit::clsString::CHex2Str(QString::fromLatin1(f.readLine().trimmed())), false);
    }

    ProgramFolder folder;
    quint16 port = 0;
    std::unique_ptr<SimulatedModem> modem;
    std::unique_ptr<QProcess> service;
    // Collects the message boxes shown during a test; the tests check how many there were and
    // their titles.
    BoxRecorder boxes;
};

} // namespace

TEST_F(ClientEndToEnd, LoginsPushesARestartAndTheLists)
{
    // A wrong password must fail and leave the login_failed text, followed by a full stop, in the
    // alert.
    EXPECT_FALSE(LogIn(S(u"bob"), S(u"wrong")));
    EXPECT_EQ(Label("lblAlert")->text(), common::LanguageText(S(u"login_failed")) + S(u"."));

    ASSERT_TRUE(LogIn(S(u"bob"), S(u"bobpw")));
    EXPECT_TRUE(PageOf<PageNewSMS>()->txtPhoneNumber->isEnabled());
    window->ShowPage(Page::Inbox);
    // The delivered text starts with the user name; the stored line below ends in ",hello", so the
    // name routes the message and is not kept in the text.
    modem->deliver(S(u"+905557770001"), S(u"bob hello"));
    // On failure the service log is printed to help explain why nothing arrived.
    ASSERT_TRUE(WaitForInbox(1)) << folder.readFile(S(u"TalvinorSMSSvc.log")).constData();
    QTreeWidget *inbox = PageOf<PageInbox>()->lvInbox;
    ASSERT_EQ(inbox->topLevelItemCount(), 1);
    EXPECT_EQ(inbox->topLevelItem(0)->text(1), S(u"+905557770001"));
    EXPECT_EQ(window->store().UnreadCount, 1);
    const QStringList unread = QDir(Folder("bob", "unread")).entryList(QDir::Files);
    ASSERT_EQ(unread.size(), 1);
    // The single file in the unread folder holds one enciphered comma-separated line.
    const QString line = Deciphered(Folder("bob", "unread") + QLatin1Char('/') + unread[0]);
    EXPECT_TRUE(line.startsWith(S(u"bob,+905557770001,"))) << qPrintable(line);
    EXPECT_TRUE(line.endsWith(S(u",hello"))) << qPrintable(line);
    // Field 2 counted from zero is the third field; in "bob,+905557770001,X,hello" that is X,
    // which must match the first column of the inbox row.
    EXPECT_EQ(line.section(QLatin1Char(','), 2, 2), inbox->topLevelItem(0)->text(0));

    // A moderator without free numbers gets what names no user.
    ASSERT_TRUE(LogIn(S(u"mod1"), S(u"mod1pw")));
    EXPECT_FALSE(PageOf<PageNewSMS>()->txtPhoneNumber->isEnabled());
    // Logging in as another user leaves the list empty, so the first user's message is no longer
    // held in the store.
    EXPECT_TRUE(window->store().InboxMessages.isEmpty());
    // This text starts with no user name, and the message keeps its whole text.
    modem->deliver(S(u"+905557770002"), S(u"Hello gateway"));
    ASSERT_TRUE(WaitForInbox(1));
    EXPECT_EQ(window->store().InboxMessages[0]->UserName(), S(u"Moderator"));
    EXPECT_EQ(window->store().InboxMessages[0]->Message(), S(u"Hello gateway"));

    // A new start rebuilds bob's list from his folders.
    StartClient();
    ASSERT_TRUE(LogIn(S(u"bob"), S(u"bobpw")));
    window->ShowPage(Page::Inbox);
    inbox = PageOf<PageInbox>()->lvInbox;
    // After the restart the list and the unread count come from what is on disk, not from memory.
    ASSERT_EQ(inbox->topLevelItemCount(), 1);
    EXPECT_EQ(window->store().UnreadCount, 1);

    inbox->setCurrentItem(inbox->topLevelItem(0));
    // Opening the message shows it, clears the unread count and moves its file from the unread
    // folder to the inbox folder.
    PageOf<PageInbox>()->lvInbox_DblClick();
    EXPECT_TRUE(PageOf<PageInbox>()->txtIncomingSMS->toPlainText().endsWith(S(u"\nhello")));
    EXPECT_EQ(window->store().UnreadCount, 0);
    EXPECT_TRUE(QDir(Folder("bob", "unread")).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(QDir(Folder("bob", "inbox")).entryList(QDir::Files).size(), 1);

    window->HideAlert();
    window->imgButton_Click(3);
    inbox->setCurrentItem(inbox->topLevelItem(0));
    // Delete on the selected row removes both the row and its file.
    QTest::keyClick(inbox, Qt::Key_Delete);
    EXPECT_EQ(inbox->topLevelItemCount(), 0);
    EXPECT_TRUE(QDir(Folder("bob", "inbox")).entryList(QDir::Files).isEmpty());
    // The recorder counts boxes from the whole test, so exactly one box means the delete's
    // question was the only box shown.
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].title, common::LanguageText(S(u"question")));
}

namespace {

// Rows of the phone book, as the console would have put them there.
void AddPhonebookRows(const QString &path, const QStringList &statements)
{
    // The named connection keeps this helper apart from any default connection the client holds.
    const QString name = S(u"phonebook-rows");
    {
        // The QSqlDatabase handle lives in this inner scope so it is destroyed before
        // removeDatabase is called; Qt warns if a connection is still in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(S(u"QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open()) << qPrintable(db.lastError().text());
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(statement)) << qPrintable(query.lastError().text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// A search on the phone-book page, a contact, a group and typed numbers
// sent: each number reaches the modem once, under the user's name.
TEST_F(ClientEndToEnd, ASearchAndASendReachEachNumberOnce)
{
    // The link rows rely on the tables being empty, so SQLite hands out IDs from 1: the group is
    // ID 1 and its members are contacts 2 and 3.
    AddPhonebookRows(folder.filePath(S(u"db/phonebook.db")),
                     {S(u"INSERT INTO Contact (FirstName, LastName, Company, Phonenumber) VALUES "
                        "('Ann', 'Smith', 'Acme', '+905551110001'), ('Ben', 'Okur', '', '+905551110002'), "
                        "('Cem', 'Kaya', '', '+905551110003')"),
                      S(u"INSERT INTO Groups (GroupName) VALUES ('Team')"),
                      S(u"INSERT INTO ContactGroupLink (GroupID, ContactID) VALUES (1, 2), (1, 3)")});
    ASSERT_TRUE(LogIn(S(u"bob"), S(u"bobpw")));
    PageOf<PageMenu>()->lblMenu_Click(1);
    QTest::mouseClick(PageOf<PageNewSMS>()->imgPhonebookButton, Qt::LeftButton);
    ASSERT_EQ(window->currentPage(), Page::Phonebook);
    // "ann team" matches one contact by first name and the group by its name; the wait below looks
    // for exactly those two rows.
    QTest::keyClicks(PageOf<PagePhonebook>()->txtPhonebookSearch, S(u"ann team"));
    QTest::keyClick(PageOf<PagePhonebook>()->txtPhonebookSearch, Qt::Key_Return);
    QTreeWidget *list = PageOf<PagePhonebook>()->lsvPhonebook;
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 2; }, 20000));
    EXPECT_EQ(list->topLevelItem(0)->text(0), S(u"Ann Smith Acme"));
    // Groups are listed with a "(Group)" suffix and in bold, and contacts as first name, last name
    // and company.
    EXPECT_EQ(list->topLevelItem(1)->text(0), S(u"Team (Group)"));
    EXPECT_TRUE(list->topLevelItem(1)->font(0).bold());
    QTest::mouseClick(PageOf<PagePhonebook>()->lblPhonebookSelectAll, Qt::LeftButton);
    QTest::mouseClick(Label("lblSelect"), Qt::LeftButton);
    ASSERT_EQ(window->currentPage(), Page::NewSMS);
    // The new message then holds two entries, the contact and the group, not the three numbers
    // behind them.
    ASSERT_EQ(PageOf<PageNewSMS>()->uflContacts->EntryCount(), 2);

    // Ben is typed as well as in the group: he gets the message once.
    QTest::keyClicks(PageOf<PageNewSMS>()->txtPhoneNumber, S(u"+905551110009,+905551110002"));
    QTest::keyClicks(PageOf<PageNewSMS>()->txtMessage, S(u"Meeting at 10"));
    QTest::mouseClick(Label("lblSelect"), Qt::LeftButton);
    EXPECT_EQ(Label("lblAlert")->text(), common::LanguageText(S(u"sms_sent")));

    // The targets are three contacts plus one new typed number; the typed number that duplicates a
    // group member gives no fifth send, so four sends are expected.
    ASSERT_TRUE(modem->waitForSent(4, 100000)) << modem->sentLog().constData();
    // Nothing goes twice: a later request, which queues after these, is
    // sent only once the queue holds nothing before it.
    const QString later = S(u"bob:later");
    // The payload is number, "^^", then text. At the modem each text appears with the user name
    // and a colon in front of it, as in "bob:later".
    window->connection().SendRequest(protocol::CMD_SEND_SMS, S(u"+905551110004^^later"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return modem->sentTexts().contains(later); }, 100000)) << modem->sentLog().constData();
    EXPECT_EQ(modem->sentTexts().value(later), 1);
    QMap<QString, int> numbers;
    // Each line of the sent log is one JSON object with the number and text of one send.
    for (const QByteArray &line : modem->sentLog().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject sent = QJsonDocument::fromJson(line).object();
        if (sent[S(u"text")].toString() == later)
            continue;
        EXPECT_EQ(sent[S(u"text")].toString(), S(u"bob:Meeting at 10"));
        ++numbers[sent[S(u"number")].toString()];
    }
    EXPECT_EQ(numbers, (QMap<QString, int>{{S(u"+905551110001"), 1}, {S(u"+905551110002"), 1},
                                             {S(u"+905551110003"), 1}, {S(u"+905551110009"), 1}}));

    // The sent copies: one per typed number and entry, listed and opened.
    window->HideAlert();
    PageOf<PageMenu>()->lblMenu_Click(3);
    QTreeWidget *sent = PageOf<PageSent>()->lvSent;
    // The sent list has four copies, one for each of the two typed numbers and one for each of the
    // two entries, even though the modem sent to four distinct numbers.
    ASSERT_EQ(sent->topLevelItemCount(), 4);
    QStringList recipients;
    for (int i = 0; i < sent->topLevelItemCount(); ++i)
        recipients << sent->topLevelItem(i)->text(1);
    recipients.sort();
    // Typed numbers are listed as the numbers themselves, and entries by their phonebook labels.
    EXPECT_EQ(recipients, (QStringList{S(u"+905551110002"), S(u"+905551110009"), S(u"Ann Smith Acme"), S(u"Team (Group)")}));
    const QPoint first = sent->visualItemRect(sent->topLevelItem(0)).center();
    // The row is clicked first to select it, then double-clicked at the same point to open it.
    QTest::mouseClick(sent->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(sent->viewport(), Qt::LeftButton, {}, first);
    EXPECT_FALSE(PageOf<PageSent>()->txtSentItem->isHidden());
    EXPECT_TRUE(PageOf<PageSent>()->txtSentItem->toPlainText().endsWith(S(u"\nMeeting at 10")));
    // No box at all was shown during this whole test.
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

// A user without free numbers cannot type one.
TEST_F(ClientEndToEnd, AUserWithoutFreeNumbersCannotTypeOne)
{
    AddUser({S(u"--user"), S(u"eve"), S(u"--password"), S(u"evepw")});
    ASSERT_TRUE(LogIn(S(u"eve"), S(u"evepw")));
    PageOf<PageMenu>()->lblMenu_Click(1);
    // The field is disabled for this user, so the typed keys do not reach it and it stays empty.
    QTest::keyClicks(PageOf<PageNewSMS>()->txtPhoneNumber, S(u"+905551110009"));
    EXPECT_TRUE(PageOf<PageNewSMS>()->txtPhoneNumber->text().isEmpty());
    EXPECT_FALSE(PageOf<PageNewSMS>()->txtPhoneNumber->isEnabled());
}

// Text pasted from programs that write a letter as a base letter and a
// combining mark: the search finds the contact, the message goes out with
// the letters whole.
TEST_F(ClientEndToEnd, LettersWithCombiningMarksFindAndSendAsComposedLetters)
{
    // Both contacts start with a capital I, with and without the dot, so a search that ignores the
    // dot would find two rows.
    AddPhonebookRows(folder.filePath(S(u"db/phonebook.db")),
                     {S(u"INSERT INTO Contact (FirstName, LastName, Company, Phonenumber) VALUES "
                        "('\u0130brahim', 'I\u015f\u0131k', '', '+905551110001'), ('Ilgaz', 'Kaya', '', '+905551110002')")});
    ASSERT_TRUE(LogIn(S(u"bob"), S(u"bobpw")));
    PageOf<PageMenu>()->lblMenu_Click(1);
    QTest::mouseClick(PageOf<PageNewSMS>()->imgPhonebookButton, Qt::LeftButton);
    // The search text holds a plain lowercase i followed by a combining dot above, not one
    // composed letter.
    QApplication::clipboard()->setText(S(u"i\u0307brahim"));
    PageOf<PagePhonebook>()->txtPhonebookSearch->paste();
    QTest::keyClick(PageOf<PagePhonebook>()->txtPhonebookSearch, Qt::Key_Return);
    QTreeWidget *list = PageOf<PagePhonebook>()->lsvPhonebook;
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() > 0; }, 20000));
    // Exactly one row is found, and it shows the contact's name as it is stored.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), S(u"\u0130brahim I\u015f\u0131k"));
    QTest::mouseClick(PageOf<PagePhonebook>()->lblPhonebookSelectAll, Qt::LeftButton);
    QTest::mouseClick(Label("lblSelect"), Qt::LeftButton);
    ASSERT_EQ(PageOf<PageNewSMS>()->uflContacts->EntryCount(), 1);

    // Each marked letter is a base letter followed by a combining mark.
    QApplication::clipboard()->setText(S(u"C\u0327ag\u0306r\u0131 s\u0327imdi"));
    PageOf<PageNewSMS>()->txtMessage->setFocus();
    PageOf<PageNewSMS>()->txtMessage->paste();
    QTest::mouseClick(Label("lblSelect"), Qt::LeftButton);
    EXPECT_EQ(Label("lblAlert")->text(), common::LanguageText(S(u"sms_sent")));
    ASSERT_TRUE(modem->waitForSent(1, 100000)) << modem->sentLog().constData();
    // Exactly one text was sent, with each base letter and mark joined into a single composed
    // letter and the user-name prefix in front.
    EXPECT_EQ(modem->sentTexts().keys(), QStringList{S(u"bob:\u00C7a\u011Fr\u0131 \u015Fimdi")});
    EXPECT_TRUE(boxes.boxes.isEmpty());
}
