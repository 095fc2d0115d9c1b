/*
 * The client's main window. The constructor places the hidden picture store, the header labels,
 * the seven pages keyed by their Id, three action buttons with caption labels, the alert box and
 * the status timer, and routes page and connection signals to ShowPage, ShowAlert and HideAlert.
 * Form_Load, called separately, then reads the settings and the language, shows the login page,
 * adds the tray icon and starts the timer and the sound. Form_Unload runs once, from closeEvent or
 * the destructor, whichever comes first. Most handlers catch every exception and pass it to
 * ReportIn with their own name.
 */
#include "frmmain.h"

#include "imagebutton.h"
#include "pageparts.h"
#include "pages.h"

#include "clientsound/mdlsound.h"
#include "common/language.h"
#include "gui/place.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "vorbex/modpdu.h"

#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QTime>
#include <QTimer>

using gui::Place;

namespace {

constexpr int ErrPathFileAccess = 75;
// Each tick, every 3.5 s, updates the clock, hides the alert and toggles the new-message icon.
constexpr int StatusInterval = 3500;
const QPoint PageOrigin(24, 91);

// Picture store numbers of the action buttons' normal pictures; the
// mouse-over and pressed pictures follow.
constexpr int ButtonPictures[4] = {0, 3, 0, 6};
// Offsets added to a ButtonPictures entry. Button 3's pictures are 6, 7 and 8; button 1's are 3, 4
// and 5.
enum ButtonState { Normal = 0, Over = 1, Pressed = 2 };

ImageButton *PlaceCaption(QWidget *parent, const QString &name, const QRect &place)
{
    // An ImageButton rather than a plain label, so that a caption gives the same pointed and
    // clicked signals as its button.
    auto *label = Place<ImageButton>(parent, name, place.x(), place.y(), place.width(), place.height());
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void SetTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

QString TrayTip(const QString &title)
{
    // The title is cut to the first 63 bytes of its ANSI code-page form. In a single-byte code
    // page, a 70-character title keeps 63 characters.
    return platform::codepage::fromAnsi(platform::codepage::toAnsi(title).left(63));
}

QImage PageGradient(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    // max(1, …) keeps the division defined for heights of 0 and 1. For a height of 3, the middle
    // row has t = 0.5 and gets red and green 208, blue 248.
    const int last = std::max(1, size.height() - 1);
    for (int y = 0; y < size.height(); ++y) {
        const double t = double(y) / last;
        const auto channel = [t](int top, int bottom) { return qRound(top + (bottom - top) * t); };
        const QRgb colour = qRgb(channel(255, 160), channel(255, 160), channel(255, 240));
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(row, row + size.width(), colour);
    }
    return image;
}

frmMain::frmMain(const QString &programFolder, QWidget *parent)
    : gui::SkinnedWindow(parent), m_programFolder(programFolder),
      m_settingsPath(programFolder + QStringLiteral("/TalvinorSMSClient.ini")), m_connection(new ServiceConnection(this)),
      m_store(programFolder + QStringLiteral("/users"))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(QIcon(QStringLiteral(":/skins/icon-new.png")));
    setMouseTracking(true);

    // Picture 9 is not among them; Picture() reads only these.
    for (int number : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16}) {
        QLabel *picture = Place<QLabel>(this, QStringLiteral("imgImage(%1)").arg(number), 0, 0, 0, 0);
        picture->setPixmap(QPixmap(QStringLiteral(":/skins/client-%1.png").arg(number)));
        picture->hide();
        imgImage.insert(number, picture);
    }

    lblDate = Place<QLabel>(this, QStringLiteral("lblDate"), 26, 16, 50, 20);
    imgLoggedIn = Place<QLabel>(this, QStringLiteral("imgLoggedIn"), 80, 16, 20, 20);
    imgNewMsg = Place<QLabel>(this, QStringLiteral("imgNewMsg"), 104, 16, 20, 20);
    imgMinimizeButton = Place<ImageButton>(this, QStringLiteral("imgMinimizeButton"), 234, 15, 22, 22);
    imgCloseButton = Place<ImageButton>(this, QStringLiteral("imgCloseButton"), 260, 15, 22, 22);
    imgCloseButton->SetPictures(Picture(13), Picture(14), Picture(13));
    imgMinimizeButton->SetPictures(Picture(15), Picture(16), Picture(15));
    connect(imgCloseButton, &ImageButton::clicked, this, &frmMain::imgCloseButton_Click);
    connect(imgMinimizeButton, &ImageButton::clicked, this, &frmMain::imgMinimizeButton_Click);
    lblPage = Place<QLabel>(this, QStringLiteral("lblPage"), 26, 48, 250, 32);
    for (QLabel *label : {lblDate, lblPage})
        label->setTextFormat(Qt::PlainText);
    QFont titleFont = lblPage->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setBold(true);
    lblPage->setFont(titleFont);
    for (QLabel *label : {lblDate, lblPage})
        SetTextColour(label, Qt::white);
    addDragHandle(lblPage);

    // An accepted login writes the user name to the settings file.
    m_connection->SettingsPath = m_settingsPath;
    // Built first: the menu and phonebook pages share its uflContacts recipient list.
    m_newSMS = new PageNewSMS(*m_connection, m_store, this);
    ucUFList &recipients = *m_newSMS->uflContacts;
    m_menu = new PageMenu(recipients, this);
    m_inbox = new PageInbox(m_store, m_settings, this);
    m_sent = new PageSent(m_store, this);
    m_settingsPage = new PageSettings(m_settings, m_settingsPath, this);
    m_login = new PageLogin(m_settings, *m_connection, this);
    auto *phonebook = new PagePhonebook(*m_connection, recipients, this);
    const std::initializer_list<ClientPage *> pages{m_menu, m_newSMS, m_inbox, m_sent, m_settingsPage, m_login, phonebook};
    // Every page sits at PageOrigin, hidden, until ShowPage brings it up.
    for (ClientPage *box : pages) {
        box->setGeometry(QRect(PageOrigin, PageSize));
        // A press on a page is the page's, not the start of a drag.
        box->setAttribute(Qt::WA_NoMousePropagation);
        box->hide();
        picPage.insert(box->Id(), box);
        connect(box, &ClientPage::PageRequested, this, &frmMain::ShowPage);
        connect(box, &ClientPage::AlertRequested, this, &frmMain::ShowAlert);
        connect(box, &ClientPage::HideAlertRequested, this, &frmMain::HideAlert);
    }
    connect(m_settingsPage, &PageSettings::LanguageChanged, this, &frmMain::SetLanguage);
    // The login page's action works as a press on button 1.
    connect(m_login, &PageLogin::ActionRequested, this, [this] { imgButton_Click(1); });

    // Back, home and the page action, from left to right.
    const QRect buttonPlaces[4] = {{}, {200, 404, 78, 36}, {112, 404, 78, 36}, {24, 404, 78, 36}};
    // Index 0 is unused; the buttons are 1 to 3, from right to left on the window.
    for (int i = 1; i <= 3; ++i) {
        const QRect &place = buttonPlaces[i];
        imgButton[i] = Place<ImageButton>(this, QStringLiteral("imgButton(%1)").arg(i), place.x(), place.y(), place.width(), place.height());
        const int normal = ButtonPictures[i];
        // Each button gets its normal, pointed and pressed pictures, in that order.
        imgButton[i]->SetPictures(Picture(normal + Normal), Picture(normal + Over), Picture(normal + Pressed));
    }
    lblSelect = PlaceCaption(this, QStringLiteral("lblSelect"), buttonPlaces[1]);
    lblHome = PlaceCaption(this, QStringLiteral("lblHome"), buttonPlaces[2]);
    lblBack = PlaceCaption(this, QStringLiteral("lblBack"), buttonPlaces[3]);
    // A caption is part of its button: the mouse over it and a click on it
    // are the button's.
    const ImageButton *captions[4] = {nullptr, lblSelect, lblHome, lblBack};
    // A button and its caption report as the same index, so pointing at either lights the button.
    for (int i = 1; i <= 3; ++i) {
        for (const ImageButton *part : {static_cast<const ImageButton *>(imgButton[i]), captions[i]}) {
            connect(part, &ImageButton::pointed, this, [this, i](Qt::MouseButtons buttons) { ButtonMouse(i, buttons); });
            connect(part, &ImageButton::clicked, this, [this, i] { imgButton_Click(i); });
        }
    }
    for (ImageButton *caption : {lblSelect, lblHome, lblBack}) {
        SetTextColour(caption, Qt::white);
        QFont font = caption->font();
        font.setBold(true);
        caption->setFont(font);
    }

    // A click on the alert, on its box or its text, closes it.
    picAlert = Place<ImageButton>(this, QStringLiteral("picAlert"), 36, 172, 230, 104);
    picAlert->setCursor(Qt::ArrowCursor);
    picAlert->setFrameStyle(QFrame::Box | QFrame::Plain);
    picAlert->setLineWidth(2);
    SetTextColour(picAlert, QColor(52, 54, 120));
    picAlert->hide();
    lblAlert = Place<ImageButton>(picAlert, QStringLiteral("lblAlert"), 10, 8, 210, 88);
    lblAlert->setCursor(Qt::ArrowCursor);
    lblAlert->setTextFormat(Qt::PlainText);
    lblAlert->setWordWrap(true);
    lblAlert->setAlignment(Qt::AlignCenter);
    QFont alertFont = lblAlert->font();
    alertFont.setBold(true);
    lblAlert->setFont(alertFont);
    for (ImageButton *part : {picAlert, lblAlert})
        connect(part, &ImageButton::clicked, this, &frmMain::HideAlert);

    // Besides the clock and indicators, the timer also ends alerts.
    tmrStatus = new QTimer(this);
    tmrStatus->setObjectName(QStringLiteral("tmrStatus"));
    tmrStatus->setInterval(StatusInterval);
    // An alert stays a full interval: a coarse timer could end it early.
    tmrStatus->setTimerType(Qt::PreciseTimer);
    connect(tmrStatus, &QTimer::timeout, this, &frmMain::tmrStatus_Timer);

    // The connection sends a language key and a literal suffix; only the key is translated.
    connect(m_connection, &ServiceConnection::Alert, this,
            [this](const QString &key, const QString &suffix) { ShowAlert(common::LanguageText(key) + suffix); });
    connect(m_connection, &ServiceConnection::LoginAccepted, this, &frmMain::LoginAccepted);
    // New messages go straight to the inbox page.
    connect(m_connection, &ServiceConnection::NewSMS, m_inbox, &PageInbox::NewSMSArrived);

    // Only the language folder and the users folder are set up here. Form_Load, which needs the
    // window in place, is left to the caller.
    Form_Initialize();
}

frmMain::~frmMain()
{
    // After a closeEvent, Form_Unload returns at once through its m_unloaded guard.
    Form_Unload();
    Form_Terminate();
}

void frmMain::Form_Initialize()
{
    try {
        common::languageFolder = m_programFolder + QStringLiteral("/lang");
        const QString users = m_programFolder + QStringLiteral("/users");
        // A users folder that cannot be made raises an error that the catch below reports, and the
        // window goes on.
        if (!QDir(users).exists() && !QDir().mkpath(users))
            throw platform::Error(ErrPathFileAccess, QStringLiteral("Path/File access error: %1").arg(users));
    } catch (...) {
        ReportIn("Form_Initialize");
    }
}

void frmMain::Form_Load()
{
    try {
        setSkin(QImage(QStringLiteral(":/skins/client.png")));
        // The settings come first: they give the language code that ReadUnicodeLang loads before
        // SetLanguage sets the texts.
        m_settings = ReadSettings(m_settingsPath);
        common::languageCode = m_settings.languageCode;
        common::ReadUnicodeLang();
        SetLanguage();
        m_settingsPage->InitSettings();
        modPDU::InitGsmAlphabet();
        setAlpha(m_settings.alpha);
        // The pages get their gradient only after the skin has set the window's size.
        for (QWidget *box : picPage)
            FillPage(box);
        FillPage(picAlert);
        ShowPage(Page::Login);
        AddTrayIcon();
        show();
        m_login->PutFocus();
        m_menu->PrepareMenu();
        for (ImageButton *button : {imgButton[1], imgButton[2], imgButton[3], imgCloseButton, imgMinimizeButton})
            button->ShowNormal();
        // One tick now, so the clock and indicators show before the first 3.5 s interval ends.
        tmrStatus_Timer();
        tmrStatus->start();
        mdlSound::InitSound(this);
        // The sound module gets the window first, then the file that incoming messages play.
        mdlSound::OpenWaveFile(m_programFolder + QStringLiteral("/sound/incoming_message.wav"));
    } catch (...) {
        ReportIn("Form_Load");
        // A window without its login page or tray icon could be neither
        // used nor closed: the rest of the start-up is skipped, not that.
        if (!trayIcon)
            AddTrayIcon();
        if (!isVisible()) {
            ShowPage(Page::Login);
            show();
        }
        tmrStatus->start();
    }
}

void frmMain::Form_Unload()
{
    // closeEvent and the destructor both call this, and the second call does nothing.
    if (m_unloaded)
        return;
    m_unloaded = true;
    // The play is stopped before its file is closed, as in the fixture's TearDown.
    if (mdlSound::IsWaveDeviceOpen())
        mdlSound::StopWave();
    mdlSound::CloseWaveFile();
    if (trayIcon)
        trayIcon->hide();
    tmrStatus->stop();
    Q_EMIT unloaded();
}

void frmMain::Form_Terminate()
{
    delete trayIcon;
    // Cleared, so that a later check of trayIcon sees no icon.
    trayIcon = nullptr;
}

void frmMain::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    event->accept();
}

void frmMain::SetLanguage()
{
    try {
        setWindowTitle(Text("talvinor_sms_client"));
        lblHome->setText(Text("home"));
        lblBack->setText(Text("back"));
        // Each page also retranslates its own texts.
        for (ClientPage *page : std::as_const(picPage))
            page->SetLanguage();
        // Rebuilt with every language change; ShowPage reads the header text from it.
        m_pageNames = {{Page::Menu, Text("menu")},         {Page::NewSMS, Text("new_sms_message")}, {Page::Inbox, Text("inbox")},
                     {Page::SentItems, Text("sent_items")}, {Page::Settings, Text("settings")},     {Page::Login, Text("login")},
                     {Page::Phonebook, Text("phonebook")}};
    } catch (...) {
        ReportIn("SetLanguage");
    }
}

// The window's side of an accepted login: the number box as the user may
// use it, the user's store and lists, the indicator and the header.
void frmMain::LoginAccepted()
{
    try {
        // Only a value of 1 allows free numbers.
        m_newSMS->AllowFreeNumbers(m_connection->AllowFreeNumbers == 1);
        m_store.OpenMessageStore(m_connection->UserName);
        // The lists show the new user's store from now on.
        m_inbox->ClearList();
        m_sent->ClearList();
        // Set at once, instead of at the next tick, from the new user's unread count.
        imgNewMsg->setPixmap(m_store.UnreadCount != 0 ? Picture(12) : QPixmap());
        m_newSMS->PrepareNewSMSMessage();
        ShowPage(Page::Menu);
    } catch (...) {
        ReportIn("ExecuteCommand");
    }
}

void frmMain::ShowPage(Page page)
{
    try {
        // An unknown page gives nullptr, which raises the out-of-range error that ShowPage's catch
        // reports.
        ClientPage *box = picPage.value(page);
        if (!box)
            throw platform::Error(platform::ErrSubscript,
                                  QStringLiteral("Subscript out of range: page %1").arg(static_cast<int>(page)));
        // A page that needs a login brings up the login page instead; the login page becomes
        // current, and the alert is raised above it.
        if (!box->ShownWithoutLogin() && !m_connection->LoggedIn) {
            ShowPage(Page::Login);
            ShowAlert(Text("please_login_first") + QLatin1Char('.'));
            return;
        }
        m_currentPage = page;
        const char *caption = box->ActionCaption();
        // A page without an action leaves the select caption empty.
        lblSelect->setText(caption ? Text(caption) : QString());
        box->SetUp();
        box->move(PageOrigin);
        box->raise();
        box->show();
        for (QWidget *other : picPage) {
            if (other != box)
                other->hide();
        }
        // An alert stays above whatever page comes up under it.
        if (!picAlert->isHidden())
            picAlert->raise();
        // A page without a name in m_pageNames gets an empty header.
        SetPageName(m_pageNames.value(page));
    } catch (...) {
        ReportIn("ShowPage");
    }
}

void frmMain::ShowAlert(const QString &text)
{
    lblAlert->setText(text);
    picAlert->raise();
    picAlert->show();
    // The alert stays for one full interval: the next tick hides it.
    tmrStatus->stop();
    tmrStatus->start();
}

void frmMain::HideAlert()
{
    picAlert->hide();
}

void frmMain::SetPageName(const QString &text)
{
    lblPage->setText(text);
}

void frmMain::FillPage(QWidget *box)
{
    try {
        QPalette palette = box->palette();
        // size() is the window's, so the gradient spans the window's height, not the page's.
        palette.setBrush(QPalette::Window, QBrush(PageGradient(size())));
        box->setPalette(palette);
        box->setAutoFillBackground(true);
    } catch (...) {
        ReportIn("FillPage");
    }
}

void frmMain::tmrStatus_Timer()
{
    try {
        HideAlert();
        lblDate->setText(QTime::currentTime().toString(QStringLiteral("hh:mm")));
        if (m_connection->LoggedIn) {
            imgLoggedIn->setPixmap(Picture(11));
            if (m_store.UnreadCount != 0) {
                // The icon shows for one tick and is gone for the next: a 7 s blink.
                m_blinkPhase = !m_blinkPhase;
                imgNewMsg->setPixmap(m_blinkPhase ? Picture(12) : QPixmap());
            } else {
                imgNewMsg->setPixmap(QPixmap());
            }
        } else {
            imgLoggedIn->setPixmap(Picture(10));
            imgNewMsg->setPixmap(QPixmap());
        }
    } catch (...) {
        ReportIn("tmrStatus_Timer");
    }
}

QPixmap frmMain::Picture(int number) const
{
    // number must be one loaded in the constructor.
    return imgImage.value(number)->pixmap();
}

void frmMain::ButtonMouse(int index, Qt::MouseButtons buttons)
{
    // Only one action button shows its pointed picture; 0 means none does.
    if (m_hoveredButton != 0 && m_hoveredButton != index)
        imgButton[m_hoveredButton]->ShowNormal();
    imgButton[index]->ShowPointed(buttons);
    m_hoveredButton = index;
}

void frmMain::NormalPictures()
{
    // With no button pointed at, the three are already normal and are left alone; the close and
    // minimize buttons are always reset.
    if (m_hoveredButton != 0) {
        for (int i = 1; i <= 3; ++i)
            imgButton[i]->ShowNormal();
    }
    imgCloseButton->ShowNormal();
    imgMinimizeButton->ShowNormal();
    m_hoveredButton = 0;
}

void frmMain::mouseMoveEvent(QMouseEvent *event)
{
    // The mouse over the bare window, over no child, puts every button back to normal.
    if (!childAt(event->position().toPoint()))
        NormalPictures();
    gui::SkinnedWindow::mouseMoveEvent(event);
}

void frmMain::keyPressEvent(QKeyEvent *event)
{
    // Escape minimizes the window the same way the minimize button does.
    if (event->key() == Qt::Key_Escape) {
        imgMinimizeButton_Click();
        return;
    }
    gui::SkinnedWindow::keyPressEvent(event);
}

void frmMain::imgButton_Click(int index)
{
    try {
        // While an alert shows, any of the three buttons only closes it.
        if (!picAlert->isHidden()) {
            HideAlert();
            return;
        }
        ClientPage *page = picPage.value(m_currentPage);
        switch (index) {
        case 1:
            page->Action();
            break;
        case 2:
            ShowPage(Page::Menu);
            break;
        case 3:
            // A page without a back page leaves the back button doing nothing.
            if (const std::optional<Page> back = page->BackPage())
                ShowPage(*back);
            break;
        default:
            break;
        }
    } catch (...) {
        ReportIn("imgButton_Click");
    }
}

void frmMain::imgCloseButton_Click()
{
    try {
        close();
    } catch (...) {
        ReportIn("imgCloseButton_Click");
    }
}

void frmMain::imgMinimizeButton_Click()
{
    try {
        // Without a notification area a hidden window could not come back.
        if (trayIcon && QSystemTrayIcon::isSystemTrayAvailable()) {
            // The minimized flag is set before hiding; TrayIcon_Activated clears it again.
            setWindowState(windowState() | Qt::WindowMinimized);
            hide();
        } else {
            showMinimized();
        }
    } catch (...) {
        ReportIn("imgMinimizeButton_Click");
    }
}

void frmMain::AddTrayIcon()
{
    // Parented to the window; Form_Terminate deletes it before the window goes.
    trayIcon = new QSystemTrayIcon(windowIcon(), this);
    trayIcon->setObjectName(QStringLiteral("trayIcon"));
    trayIcon->setToolTip(TrayTip(windowTitle()));
    connect(trayIcon, &QSystemTrayIcon::activated, this, &frmMain::TrayIcon_Activated);
    trayIcon->show();
}

void frmMain::TrayIcon_Activated(QSystemTrayIcon::ActivationReason reason)
{
    // Only a trigger activation brings the window back; other tray activations are ignored.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

