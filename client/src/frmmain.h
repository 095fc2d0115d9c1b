#pragma once

#include "clientsettings.h"
#include "clientconnection/serviceconnection.h"
#include "clientstore/messagestore.h"
#include "gui/skinnedwindow.h"
#include "imagebutton.h"
#include "pages.h"

#include <QMap>
#include <QSystemTrayIcon>
#include <array>

class QLabel;
class QTimer;

// The client's one window: a skinned, partly transparent window with a
// status strip, a page title, one page box per page (0-5 and 7) of which one
// shows at a time, an alert box, three action buttons and a tray icon. The
// pages are classes of their own (pages.h); the window switches between
// them and lends them its alert.
class frmMain : public gui::SkinnedWindow {
    Q_OBJECT
public:
    // The window works in `programFolder`: its settings file, lang/,
    // users/ and sound/.
    explicit frmMain(const QString &programFolder, QWidget *parent = nullptr);
    ~frmMain() override;

    // The life of the window, in this order over a run.
    void Form_Initialize();
    void Form_Load();
    void Form_Unload();
    void Form_Terminate();

    // The language texts on the window and on every page.
    void SetLanguage();

    void ShowPage(Page page);
    void ShowAlert(const QString &text);
    void HideAlert();
    void SetPageName(const QString &text);
    void FillPage(QWidget *box);
    void tmrStatus_Timer();

    void imgButton_Click(int index);
    void imgCloseButton_Click();
    void imgMinimizeButton_Click();
    void TrayIcon_Activated(QSystemTrayIcon::ActivationReason reason);

    QString settingsPath() const { return m_settingsPath; }
    // What the window holds for the run: the settings, the connection to
    // the service (the socket wClient and the login state) and the
    // logged-in user's message store.
    ClientSettings &settings() { return m_settings; }
    ServiceConnection &connection() { return *m_connection; }
    MessageStore &store() { return m_store; }
    Page currentPage() const { return m_currentPage; }
    // The action button under the mouse (1 to 3), 0 for none.
    int hoveredButton() const { return m_hoveredButton; }
    // The title of a page in the current language.
    QString pageName(Page page) const { return m_pageNames.value(page); }

Q_SIGNALS:
    // The window has unloaded; the program ends.
    void unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // The connection's news: an accepted login.
    void LoginAccepted();
    void ButtonMouse(int index, Qt::MouseButtons buttons);
    void NormalPictures();
    void AddTrayIcon();
    QPixmap Picture(int number) const;

    QString m_programFolder;
    QString m_settingsPath;
    ClientSettings m_settings;
    ServiceConnection *m_connection;
    MessageStore m_store;
    Page m_currentPage = Page::Menu;
    int m_hoveredButton = 0;
    bool m_blinkPhase = false;
    bool m_unloaded = false;
    QMap<Page, QString> m_pageNames;

    QMap<Page, ClientPage *> picPage;
    PageMenu *m_menu;
    PageNewSMS *m_newSMS;
    PageInbox *m_inbox;
    PageSent *m_sent;
    PageSettings *m_settingsPage;
    PageLogin *m_login;

    QLabel *lblPage;
    QLabel *lblDate;
    QLabel *imgLoggedIn;
    QLabel *imgNewMsg;
    ImageButton *picAlert;
    ImageButton *lblAlert;
    // Indexed 1 to 3: page action, home, back.
    std::array<ImageButton *, 4> imgButton{};
    ImageButton *lblSelect;
    ImageButton *lblHome;
    ImageButton *lblBack;
    ImageButton *imgCloseButton;
    ImageButton *imgMinimizeButton;
    QTimer *tmrStatus;
    // The hidden picture store, pictures 0-8 and 10-16.
    QMap<int, QLabel *> imgImage;
    QSystemTrayIcon *trayIcon = nullptr;
};

// The tray tip for a title: the title through the ANSI code page, cut to
// the 63 characters that the notification area keeps.
QString TrayTip(const QString &title);

// The page boxes' background: a vertical gradient over `size` from white
// along the top row to RGB(160, 160, 240) along the bottom row.
QImage PageGradient(const QSize &size);
