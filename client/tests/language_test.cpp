/*
 * Checks the two shipped language files and the way the client shows their texts. Targets pairs
 * each text the window now shows with the key it should come from, and the tests compare each pair
 * against LanguageText after a start or after the language is changed. Lines reads a built file
 * with the same line helpers the client uses, so duplicate or missing keys show up in counts.
 * Other tests write their own small language files through the fixture to check missing keys,
 * saving the same language, and markup shown as plain text.
 */
#include "clienttest.h"

#include "gui/arbutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTreeWidget>

namespace {

using Language = ClientTest;

// Every key the client looks up.
const char *const ClientKeys[] = {
    "talvinor_sms_client", "home", "back", "username", "password", "new_sms_message", "inbox", "sent_items", "settings",
    "login", "server_ip_host", "port", "language", "sound", "save_my_password", "incoming_sms_messages", "phonenumber",
    "message", "phonebook", "name", "select_all", "clear_all", "toggle", "on", "off", "menu", "please_login_first",
    "send", "save", "select", "settings_saved", "use_only_english_characters", "login_failed", "connection_lost",
    "connection_failed", "message_is_too_long", "phonenumber_or_message_is_empty", "sms_sent",
    "are_you_sure_you_want_to_delete", "question", "from", "to", "date",
};

// What SetLanguage puts where, as (text now shown, key).
QList<std::pair<QString, const char *>> Targets(const frmMain &w)
{
    // The texts are read when Targets is called, so it must be called after the window has started
    // or after the language has changed.
    QList<std::pair<QString, const char *>> targets{
        {w.windowTitle(), "talvinor_sms_client"},
        {w.findChild<QLabel *>(QStringLiteral("lblHome"))->text(), "home"},
        {w.findChild<QLabel *>(QStringLiteral("lblBack"))->text(), "back"},
        {w.findChild<PageLogin *>()->lblLogin[0]->text(), "username"},
        {w.findChild<PageLogin *>()->lblLogin[1]->text(), "password"},
        {w.findChild<PageSettings *>()->lblConfig[0]->text(), "server_ip_host"},
        {w.findChild<PageSettings *>()->lblConfig[1]->text(), "port"},
        {w.findChild<PageSettings *>()->lblConfig[2]->text(), "language"},
        {w.findChild<PageSettings *>()->lblConfig[3]->text(), "sound"},
        {w.findChild<PageLogin *>()->chkSavePassword->text(), "save_my_password"},
        {w.findChild<PageInbox *>()->lblIncomingSMS->text(), "incoming_sms_messages"},
        {w.findChild<PageSent *>()->lblSentItems->text(), "sent_items"},
        {w.findChild<PageNewSMS *>()->lblNewSMS[0]->text(), "phonenumber"},
        {w.findChild<PageNewSMS *>()->lblNewSMS[1]->text(), "message"},
        {w.findChild<PageNewSMS *>()->imgPhonebookButton->toolTip(), "phonebook"},
        {w.findChild<PagePhonebook *>()->lsvPhonebook->headerItem()->text(0), "name"},
        {w.findChild<PagePhonebook *>()->lsvPhonebook->headerItem()->text(1), "phonenumber"},
        {w.findChild<PagePhonebook *>()->lblPhonebookSelectAll->text(), "select_all"},
        {w.findChild<PagePhonebook *>()->lblPhonebookClearAll->text(), "clear_all"},
        {w.findChild<PagePhonebook *>()->lblPhonebookToggle->text(), "toggle"},
        {w.findChild<PageSettings *>()->cboSound->itemText(0), "on"},
        {w.findChild<PageSettings *>()->cboSound->itemText(1), "off"},
        {w.pageName(Page::Menu), "menu"},
        {w.pageName(Page::NewSMS), "new_sms_message"},
        {w.pageName(Page::Inbox), "inbox"},
        {w.pageName(Page::SentItems), "sent_items"},
        {w.pageName(Page::Settings), "settings"},
        {w.pageName(Page::Login), "login"},
        {w.pageName(Page::Phonebook), "phonebook"},
    };
    const char *const menu[] = {"new_sms_message", "inbox", "sent_items", "settings", "login"};
    // Menu labels 1 to 5 map to menu[0] to menu[4]; label 0 is not checked.
    for (int i = 1; i <= 5; ++i)
        targets.append({w.findChild<PageMenu *>()->lblMenu[i]->text(), menu[i - 1]});
    return targets;
}

// The key and text of each line of a built language file.
QList<std::pair<QString, QString>> Lines(const QString &path)
{
    QList<std::pair<QString, QString>> lines;
    QString key;
    QString value;
    for (const QString &line : common::ReadUnicodeLines(path)) {
        // Lines that do not split into a key and a value are skipped, while duplicate keys are
        // kept so the count below can find them.
        if (common::CutLanguageLine(line, key, value))
            lines.append({key, value});
    }
    return lines;
}

} // namespace

TEST_F(Language, BothShippedFilesHoldEveryClientKeyExactlyOnce)
{
    for (const char *code : {"tr", "en"}) {
        SCOPED_TRACE(code);
        const auto lines = Lines(folder.filePath(QStringLiteral("lang/%1.ini").arg(QLatin1String(code))));
        for (const char *key : ClientKeys) {
            // Exactly one: a missing key gives 0 and a repeated key gives 2 or more.
            const auto count = std::count_if(lines.begin(), lines.end(), [key](const auto &l) { return l.first == QLatin1String(key); });
            EXPECT_EQ(count, 1) << key;
        }
        // These globals stay set after the test, and each pass of the loop replaces them with the
        // next file.
        common::languageFolder = folder.filePath(QStringLiteral("lang"));
        common::languageCode = QLatin1String(code);
        common::ReadUnicodeLang();
        for (const char *key : ClientKeys)
            EXPECT_FALSE(common::LanguageText(QLatin1String(key)).isEmpty()) << key;
    }
    // Reading either file must not raise any error box.
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join(QLatin1Char('\n')).toStdString();
}

TEST_F(Language, EveryTargetTakesItsText)
{
    for (const char *code : {"tr", "en"}) {
        SCOPED_TRACE(code);
        // Each pass writes the language into the settings and starts a new window, so the last
        // window is the English one.
        WriteSettings(QByteArray("Language=") + code + "\r\n");
        Start();
        for (const auto &[shown, key] : Targets(*window))
            EXPECT_EQ(shown, common::LanguageText(QLatin1String(key))) << key;
    }
    // Checked after the loop, this is the English window's title.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Talvinor SMS Client"));
}

TEST_F(Language, AFileWithoutTheTitleKeyGivesAnEmptyTitle)
{
    WriteLanguage(QStringLiteral("xx.ini"), QStringLiteral("language_initials=xx\nhome=Start\n"));
    WriteSettings("Language=xx\r\n");
    Start();
    EXPECT_EQ(window->windowTitle(), QString());
    // The tray tooltip is empty as well when the key is missing.
    EXPECT_EQ(trayIcon()->toolTip(), QString());
    EXPECT_EQ(Label("lblHome")->text(), QStringLiteral("Start"));
    // A key missing from the file gives an empty text, and no error box is shown.
    EXPECT_EQ(Label("lblBack")->text(), QString());
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

TEST_F(Language, SavingAnotherLanguageChangesEveryTargetButNotTheTrayTip)
{
    Start();
    // The tray tooltip is captured before the change; the save must leave it as it was.
    const QString trayTip = trayIcon()->toolTip();
    window->ShowPage(Page::Settings);
    auto *languages = Find<QComboBox>(QStringLiteral("cboLanguage"));
    // The entry is chosen by the index of its code in the page's list of codes, not by its shown
    // text.
    languages->setCurrentIndex(PageOf<PageSettings>()->languageCodes.indexOf(QStringLiteral("en")));
    QTest::mouseClick(Label("lblSelect"), Qt::LeftButton);

    EXPECT_EQ(common::languageCode, QStringLiteral("en"));
    for (const auto &[shown, key] : Targets(*window))
        EXPECT_EQ(shown, common::LanguageText(QLatin1String(key))) << key;
    EXPECT_EQ(Label("lblHome")->text(), QStringLiteral("Home"));
    EXPECT_EQ(trayIcon()->toolTip(), trayTip);
    // After saving, the page label reads Menu.
    EXPECT_EQ(Label("lblPage")->text(), QStringLiteral("Menu"));
    EXPECT_EQ(Label("lblAlert")->text(), QStringLiteral("The settings are saved"));
    EXPECT_TRUE(Read(QStringLiteral("TalvinorSMSClient.ini")).contains("Language=en"));
    // The language box keeps its entries.
    EXPECT_EQ(languages->itemText(languages->currentIndex()), QStringLiteral("English (English)"));
}

TEST_F(Language, SavingTheSameLanguageDoesNotReloadTheTexts)
{
    WriteSettings("Language=en\r\n");
    Start();
    // The file on disk is replaced after the start, and saving with the same language must not
    // read it again.
    WriteLanguage(QStringLiteral("en.ini"), QStringLiteral("language_initials=en\nhome=Changed on disk\n"));
    window->ShowPage(Page::Settings);
    // Here the save goes through the first image button instead of lblSelect.
    QTest::mouseClick(imgButton(1), Qt::LeftButton);
    EXPECT_EQ(Label("lblHome")->text(), QStringLiteral("Home"));
    EXPECT_EQ(Label("lblAlert")->text(), QStringLiteral("The settings are saved"));
    EXPECT_TRUE(Read(QStringLiteral("TalvinorSMSClient.ini")).contains("Language=en"));
}

TEST_F(Language, TextsAreShownAsTheyStandNeverAsMarkup)
{
    const QString bold = QStringLiteral("<b>Home</b>");
    WriteLanguage(QStringLiteral("xx.ini"), QStringLiteral("language_initials=xx\nhome=<b>Home</b>\nphonebook=<i>Book</i>\n"
                                                          "please_login_first=<u>Log in</u>\n"));
    WriteSettings("Language=xx\r\n");
    Start();
    EXPECT_EQ(Label("lblHome")->text(), bold);
    // Every label that has a text must use plain-text format, so a tag in a text cannot change how
    // the label is drawn.
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    const QString tip = PageOf<PageNewSMS>()->imgPhonebookButton->toolTip();
    // The tooltip holds the text with its angle brackets escaped, so it is not drawn as markup.
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;i&gt;Book&lt;/i&gt;"))) << tip.toStdString();
    // Opening the inbox before any login shows the please_login_first alert, with a full stop
    // added, as plain text.
    window->ShowPage(Page::Inbox);
    EXPECT_EQ(Label("lblAlert")->textFormat(), Qt::PlainText);
    EXPECT_EQ(Label("lblAlert")->text(), QStringLiteral("<u>Log in</u>."));
}
