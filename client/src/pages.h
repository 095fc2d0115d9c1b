#pragma once

// The page boxes of the client window, one class per page. Each holds the
// controls of its page under their designed names, puts its language texts
// on them and handles their events. A page is given what it works with (the
// connection, the message store, the settings) and asks the window for a
// page switch or an alert through its signals; the window places the boxes,
// switches between them and asks the page on view what the action buttons
// do there.
#include "clientsettings.h"
#include "clientstore/messagestore.h"
#include "imagebutton.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTextEdit;
class QTreeWidget;
class HeaderTextEdit;

class ServiceConnection;
class ucUFList;
namespace gui { class ARButton; }

// The window's pages. The values are the page numbers of the design: the
// page boxes are named after them ("picPage(n)").
enum class Page { Menu = 0, NewSMS = 1, Inbox = 2, SentItems = 3, Settings = 4, Login = 5, Phonebook = 7 };

inline constexpr std::array<Page, 7> AllPages{Page::Menu,     Page::NewSMS, Page::Inbox,    Page::SentItems,
                                              Page::Settings, Page::Login,  Page::Phonebook};

// The designed name of a page's box, "picPage(n)".
QString PageBoxName(Page page);

// Inner size of every page box.
inline constexpr QSize PageSize(254, 290);

// The font of the date column of the message lists.
QFont MessageDateFont(const QFont &listFont);

// One page of the window.
class ClientPage : public QWidget {
    Q_OBJECT
public:
    // The box of `page` on `window`, under its designed name.
    ClientPage(Page page, QWidget *window);

    Page Id() const { return m_page; }

    virtual void SetLanguage() = 0;
    // Whether the page shows while no user is logged in.
    virtual bool ShownWithoutLogin() const { return false; }
    // The page's set-up each time it comes up.
    virtual void SetUp() {}
    // Language key of the page action's caption; none for a page without
    // an action.
    virtual const char *ActionCaption() const { return nullptr; }
    // The page action, action button 1. May raise platform::Error.
    virtual void Action() {}
    // The page the back button leads to from here; none when it does nothing.
    virtual std::optional<Page> BackPage() const { return Page::Menu; }

Q_SIGNALS:
    void PageRequested(Page page);
    void AlertRequested(const QString &text);
    void HideAlertRequested();

private:
    Page m_page;
};

// The menu: entries 1 to 5 open the new message, the inbox, the sent
// items, the settings and the login.
class PageMenu : public ClientPage {
    Q_OBJECT
public:
    // `recipients` is the new message's list, which an entry to a new
    // message empties.
    PageMenu(ucUFList &recipients, QWidget *window);

    static constexpr int EntryCount = 5;

    void SetLanguage() override;
    bool ShownWithoutLogin() const override { return true; }
    std::optional<Page> BackPage() const override { return std::nullopt; }
    // The marker out of sight above the top edge, the entries without border.
    void PrepareMenu();
    void lblMenu_Click(int index);

    // Indexed 1 to 5; element 0 is unused.
    std::array<ImageButton *, EntryCount + 1> lblMenu{};
    std::array<ImageButton *, EntryCount + 1> imgIcon{};
    QLabel *lblSelection;

private:
    void lblMenu_MouseMove(int index);

    ucUFList &m_recipients;
};

// A new message.
class PageNewSMS : public ClientPage {
    Q_OBJECT
public:
    PageNewSMS(ServiceConnection &connection, MessageStore &store, QWidget *window);

    void SetLanguage() override;
    const char *ActionCaption() const override { return "send"; }
    void Action() override { SendSMS(); }
    // Empties the message box and puts the user's header in.
    void PrepareNewSMSMessage();
    void txtMessage_Change();
    // Whether a key typed into the number box may act.
    bool txtPhoneNumber_KeyPress(const QKeyEvent &event) const;
    void uflContacts_Changed();
    // The send action. Raises platform::Error when the request cannot
    // leave (no connection, too much data); nothing is kept then.
    void SendSMS();
    // The login's answer on whether the user may type numbers.
    void AllowFreeNumbers(bool allowed);

    std::array<QLabel *, 2> lblNewSMS{};
    QLineEdit *txtPhoneNumber;
    gui::ARButton *imgPhonebookButton;
    ucUFList *uflContacts;
    HeaderTextEdit *txtMessage;
    QLabel *lblFreeCharacters;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ServiceConnection &m_connection;
    MessageStore &m_store;
};

// The inbox, a list or one opened message.
class PageInbox : public ClientPage {
    Q_OBJECT
public:
    // The `sound` setting decides whether a pushed message is heard.
    PageInbox(MessageStore &store, const ClientSettings &settings, QWidget *window);

    void SetLanguage() override;
    // The list shown and filled.
    void SetUp() override;
    // Back from an opened message shows the list again.
    std::optional<Page> BackPage() const override;
    void RefreshIncomingSMSList();
    // Empties the list: the store it showed has been replaced.
    void ClearList();
    // A message the service pushed: kept, listed, heard and told.
    void NewSMSArrived(const QString &data);
    void lvInbox_DblClick();
    // Delete asks, then deletes the selected message.
    void lvInbox_KeyDown(int keyCode);

    QLabel *lblIncomingSMS;
    QTreeWidget *lvInbox;
    QTextEdit *txtIncomingSMS;

private:
    MessageStore &m_store;
    const ClientSettings &m_settings;
};

// The sent items, a list or one opened message.
class PageSent : public ClientPage {
    Q_OBJECT
public:
    PageSent(MessageStore &store, QWidget *window);

    void SetLanguage() override;
    // The list shown, and filled when the sent folder holds a file.
    void SetUp() override;
    // Back from an opened message shows the list again.
    std::optional<Page> BackPage() const override;
    void LoadSMS();
    // Empties the list: the store it showed has been replaced.
    void ClearList();
    void lvSent_DblClick();
    void lvSent_KeyDown(int keyCode);

    QLabel *lblSentItems;
    QTreeWidget *lvSent;
    QTextEdit *txtSentItem;

private:
    MessageStore &m_store;
};

// The settings.
class PageSettings : public ClientPage {
    Q_OBJECT
public:
    // The settings held in memory and the file they are saved to.
    PageSettings(ClientSettings &settings, const QString &settingsPath, QWidget *window);

    void SetLanguage() override;
    bool ShownWithoutLogin() const override { return true; }
    // The server host and port.
    void SetUp() override;
    const char *ActionCaption() const override { return "save"; }
    void Action() override { SaveSettingsPage(); }
    // Fills the language list and the sound choice.
    void InitSettings();
    // The save action.
    void SaveSettingsPage();

    // server host, port, language, sound
    std::array<QLabel *, 4> lblConfig{};
    QLineEdit *txtServerIP;
    QLineEdit *txtServerPort;
    QComboBox *cboLanguage;
    QComboBox *cboSound;
    // Codes of the entries of cboLanguage, in their order.
    QStringList languageCodes;

Q_SIGNALS:
    // The save chose another language and loaded its texts.
    void LanguageChanged();

private:
    ClientSettings &m_settings;
    QString m_settingsPath;
};

// The login.
class PageLogin : public ClientPage {
    Q_OBJECT
public:
    PageLogin(ClientSettings &settings, ServiceConnection &connection, QWidget *window);

    void SetLanguage() override;
    bool ShownWithoutLogin() const override { return true; }
    // The last user name, and the saved password.
    void SetUp() override;
    const char *ActionCaption() const override { return "login"; }
    void Action() override { Login(); }
    // Back leads home only once a user is logged in.
    std::optional<Page> BackPage() const override;
    // The focus in the password box when a user name is known, else in the
    // user-name box.
    void PutFocus();
    // The login action.
    void Login();

    // user name, password
    std::array<QLabel *, 2> lblLogin{};
    QLineEdit *txtUsername;
    QLineEdit *txtPassword;
    QCheckBox *chkSavePassword;

Q_SIGNALS:
    // Enter in the password box, which acts as the action button.
    void ActionRequested();

private:
    ClientSettings &m_settings;
    ServiceConnection &m_connection;
};

// The phone book.
class PagePhonebook : public ClientPage {
    Q_OBJECT
public:
    // `recipients` is the new message's list, which the ticked rows join.
    PagePhonebook(ServiceConnection &connection, ucUFList &recipients, QWidget *window);

    void SetLanguage() override;
    const char *ActionCaption() const override { return "select"; }
    void Action() override { CopyToRecipients(); }
    std::optional<Page> BackPage() const override { return Page::NewSMS; }
    void imgPhonebookSearchButton_Click();
    void ShowPhonebookResult(const QString &data);
    void lblPhonebookSelectAll_Click();
    void lblPhonebookClearAll_Click();
    void lblPhonebookToggle_Click();
    // Copies the ticked rows to the new message's recipients. Raises
    // platform::Error for a row whose ID or kind is no number.
    void CopyToRecipients();

    QLineEdit *txtPhonebookSearch;
    gui::ARButton *imgPhonebookSearchButton;
    // Columns: name, phone number, ID, kind (the last two hidden).
    QTreeWidget *lsvPhonebook;
    ImageButton *lblPhonebookSelectAll;
    ImageButton *lblPhonebookClearAll;
    ImageButton *lblPhonebookToggle;

private:
    ServiceConnection &m_connection;
    ucUFList &m_recipients;
};
