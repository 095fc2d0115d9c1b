/*
 * Builds the console's main window and runs its start-up and shutdown. The constructor lays out a
 * frameless skinned window with a caption, minimize and quit buttons, and five tab pages under a
 * row of tab buttons. Each tab gets a reference to this window and reaches the shared state
 * through it: the program folder, both ini files and both database connections. Form_Load must run
 * after construction: it reads the settings, loads the language texts, opens the databases and
 * fills the tabs, and shows the window only when all of that succeeds. Form_Unload closes both
 * connections once, from closeEvent or the destructor, whichever runs first.
 */
#include "frmmain.h"

#include "tabbulk.h"
#include "tabgroups.h"
#include "tabphonebook.h"
#include "tabsettings.h"
#include "tabusers.h"
#include "contactlists.h"
#include "controls.h"
#include "timeinterval.h"

#include "common/errorlog.h"
#include "common/language.h"
#include "gui/arbutton.h"
#include "platform/convert.h"
#include "platform/error.h"
#include "store/databasefiles.h"
#include "store/servicesettings.h"
#include "vorbex/modpdu.h"

#include <QAtomicInt>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>

namespace {

// The error number under which a sending window that cannot be read goes to the log.
constexpr int ErrTypeMismatch = 13;
// The key code that Form_KeyDown minimizes on; eventFilter passes it when Qt::Key_Escape is
// pressed.
constexpr int KeyEscape = 27;

// The background of the tab buttons, set through their style sheet, and the background of every
// tab page.
const QColor TabButtonColour(168, 180, 185);
const QColor PageColour(87, 101, 108);

// Gives each call its own connection name, because Qt keeps only one connection per name. The
// counter goes up by one on each call, atomically, so the first call with "application" ends in
// ".0" and the next call with "phonebook" ends in ".1".
QString NextConnectionName(const char *database)
{
    static QAtomicInt counter;
    return QStringLiteral("TalvinorSMSServer.%1.%2").arg(QLatin1String(database)).arg(counter.fetchAndAddRelaxed(1));
}

// The kinds of text that SetLanguage puts on the controls.
void Caption(QWidget *control, const char *key)
{
    const QString text = common::LanguageText(QLatin1String(key));
    // A label takes the text, a button (push button or check box alike) takes it as its caption,
    // and a group box takes it as its title; any other widget is left unchanged.
    if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setText(text);
    else if (auto *frame = qobject_cast<QGroupBox *>(control))
        frame->setTitle(text);
}

void LabelWithColon(QLabel *label, const char *key)
{
    // Field labels show their text, then a blank and a colon: a text "X" becomes "X :".
    label->setText(common::LanguageText(QLatin1String(key)) + QStringLiteral(" :"));
}

void Button(gui::ARButton *button, const char *key)
{
    const QString text = common::LanguageText(QLatin1String(key));
    // The tool tip repeats the caption, so the text can still be read where the button does not
    // show all of it.
    button->setCaption(text);
    button->setToolTip(text);
}

void ColumnHeaders(QTreeView *list, std::initializer_list<const char *> keys)
{
    // Keys go to columns 0, 1, 2 and so on, in the order given.
    int column = 0;
    for (const char *key : keys) {
        const QString text = common::LanguageText(QLatin1String(key));
        list->model()->setHeaderData(column, Qt::Horizontal, text);
        // A header the column's width cuts shows whole in its tool tip.
        list->model()->setHeaderData(column++, Qt::Horizontal, text, Qt::ToolTipRole);
    }
    // The header texts decide how much room each column needs, so the widths are worked out again
    // after every change of language.
    SizeNumberListColumns(list);
}

void SelectorRows(QComboBox *selector, std::initializer_list<const char *> keys)
{
    // Renames the selector's existing rows in order and adds none, so the row that TransparencyRow
    // picks keeps its meaning.
    int row = 0;
    for (const char *key : keys)
        selector->setItemText(row++, common::LanguageText(QLatin1String(key)));
}

void Colour(QWidget *control, QPalette::ColorRole role, const QColor &colour)
{
    // Changes one role on a copy of the palette and sets the copy back, leaving the widget's other
    // colours as they were.
    QPalette palette = control->palette();
    palette.setColor(role, colour);
    control->setPalette(palette);
}

} // namespace

frmMain::frmMain(const QString &programFolder, QWidget *parent)
    : gui::SkinnedWindow(parent),
      m_applicationName(NextConnectionName("application")),
      m_phonebookName(NextConnectionName("phonebook"))
{
    setObjectName(QStringLiteral("frmMain"));
    m_state.programFolder = programFolder;
    setSkin(QImage(QStringLiteral(":/skins/console.png")));

    lblCaption = Place<QLabel>(this, "lblCaption", 92, 4, 467, 17);
    Colour(lblCaption, QPalette::WindowText, Qt::white);
    QFont captionFont = lblCaption->font();
    captionFont.setBold(true);
    lblCaption->setFont(captionFont);
    addDragHandle(lblCaption);

    btnMinimize = Place<gui::ARButton>(this, "btnMinimize", 557, 30, 23, 23);
    btnMinimize->setPicture(QPixmap(QStringLiteral(":/skins/minimize.png")));
    btnQuit = Place<gui::ARButton>(this, "btnQuit", 585, 30, 23, 23);
    btnQuit->setPicture(QPixmap(QStringLiteral(":/skins/quit.png")));

    // Every tab is built before SetLanguage runs, because SetLanguage writes straight to their
    // controls. frmTabs follows the order of the tab buttons, so index i of optTab, frmTabs and
    // tabKeys always names the same tab.
    users = new UsersTab(*this);
    phonebook = new PhonebookTab(*this);
    groups = new GroupsTab(*this);
    bulk = new BulkTab(*this);
    settings = new SettingsTab(*this);
    frmTabs = {users, phonebook, groups, bulk, settings};
    for (int i = 0; i < TabCount; ++i) {
        // The buttons sit side by side, 77 pixels wide: button i starts at x = 46 + 77·i. The
        // phonebook button starts at 123, and the fifth button ends at 431.
        optTab[i] = Place<QPushButton>(this, "", 46 + 77 * i, 38, 77, 19);
        optTab[i]->setObjectName(QStringLiteral("optTab(%1)").arg(i));
        optTab[i]->setFocusPolicy(Qt::NoFocus);
        QFont tabFont = optTab[i]->font();
        // The tab captions are drawn 10% smaller than the window's font.
        tabFont.setPointSizeF(tabFont.pointSizeF() * 0.9);
        optTab[i]->setFont(tabFont);
        optTab[i]->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: 1px solid rgb(40, 50, 56); }")
                                     .arg(TabButtonColour.name()));
        // i is captured by value, so each button passes its own index.
        connect(optTab[i], &QPushButton::clicked, this, [this, i] { optTab_Click(i); });

        QWidget *page = frmTabs[i];
        page->setObjectName(QStringLiteral("frmTabs(%1)").arg(i));
        // Every page covers the same rectangle under the buttons; optTab_Click decides which one
        // is visible.
        page->setGeometry(46, 58, 561, 297);
        page->setAutoFillBackground(true);
        Colour(page, QPalette::Window, PageColour);
        Colour(page, QPalette::WindowText, Qt::white);
        addDragHandle(page, true);
    }

    // Takes the focus when a tab is chosen, so no control on the page just shown starts out with
    // it.
    picFocus = Place<QWidget>(this, "picFocus", 8, 406, 35, 23);
    picFocus->setFocusPolicy(Qt::StrongFocus);

    connect(btnMinimize, &gui::ARButton::clicked, this, &frmMain::btnMinimize_Click);
    connect(btnQuit, &gui::ARButton::clicked, this, &frmMain::btnQuit_Click);
    // Esc minimizes whichever control has the focus.
    qApp->installEventFilter(this);
}

frmMain::~frmMain()
{
    // Does nothing when closeEvent has already run Form_Unload.
    Form_Unload();
}

// Returns false, with the window never shown, when a database cannot be opened or a tab cannot be
// filled; main then exits with 1.
bool frmMain::Form_Load()
{
    const QDir folder(m_state.programFolder);
    m_state.iniConsole.setIniPath(folder.filePath(QStringLiteral("TalvinorSMSServer.ini")));
    // With no entry in the ini file, the language code is "tr".
    common::languageCode = m_state.iniConsole.ReadValue(QStringLiteral("SMSServer"), QStringLiteral("Language"), QStringLiteral("tr"));
    // With no entry, the transparency comes from the text "230", and the selector shows the row
    // that matches it.
    m_state.windowAlpha = platform::Alpha(m_state.iniConsole.ReadValue(QStringLiteral("SMSServer"), QStringLiteral("Alpha"), QStringLiteral("230")));
    settings->cmbWindowTransparency->setCurrentIndex(TransparencyRow(m_state.windowAlpha));

    m_state.iniService.setIniPath(folder.filePath(QLatin1String(ServiceSettingsFileName)));
    const QString interval = m_state.iniService.ReadValue(QLatin1String(ServiceSettingsSection), QLatin1String(SendingWindowKey),
                                                          QLatin1String(SendingWindowDefault));
    // The whole-day values the pickers show when the stored interval cannot be read.
    QTime start(0, 0);
    QTime end(23, 59);
    // A value the console cannot read must not keep the one program that
    // can mend it from starting: the service sends at any time on such a
    // value, and so do the pickers' whole-day defaults.
    try {
        // The error is thrown and caught straight away, only so that LogError, called inside the
        // catch, records it; start-up then carries on.
        if (!ReadTimeInterval(interval, start, end))
            throw platform::Error(ErrTypeMismatch,
                                  QStringLiteral("allowed_time_interval in %1 is not two times of day joined by \",\": \"%2\"; "
                                                 "the settings tab shows 00:00 to 23:59")
                                      .arg(m_state.iniService.IniPath(), interval));
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("Form_Load"));
    }
    settings->dtpStartTime->setTime(start);
    settings->dtpEndTime->setTime(end);

    // The language folder and texts must be loaded before SetLanguage, which looks up every
    // caption.
    common::languageFolder = folder.filePath(QStringLiteral("lang"));
    common::ReadUnicodeLang();
    SetLanguage();

    // Captions are already set at this point; only a failure to open a database stops the start-up
    // here.
    try {
        OpenConnections();
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("Form_Load"));
        return false;
    }
    modPDU::InitGsmAlphabet();
    // A tab that cannot be filled stops the start-up as a database that
    // cannot be opened does: an empty tab would pass for an empty table.
    if (!groups->RemoveOrphanedLinks() || !users->InitUsers() || !phonebook->InitPhonebook() || !groups->InitGroups())
        return false;
    settings->InitSettings();
    // The transparency is applied before show, so the window first appears with it.
    SetWindowAttributes();
    show();
    // Opens on the first tab (users).
    optTab_Click(0);
    // Replaces the "0/0" placeholder with the count for the empty message.
    bulk->txtSMSMessage_Change();
    return true;
}

void frmMain::OpenConnections()
{
    // Both database files are in the "db" folder under the program folder; an error from either
    // open goes up to Form_Load.
    const QDir db(QDir(m_state.programFolder).filePath(QStringLiteral("db")));
    m_state.connApplication = OpenDatabaseFile(m_applicationName, db.filePath(QStringLiteral("application.db")));
    m_state.connPhonebook = OpenDatabaseFile(m_phonebookName, db.filePath(QStringLiteral("phonebook.db")));
}

void frmMain::Form_Unload()
{
    // closeEvent and then the destructor both call this method; the flag makes sure each
    // connection is closed only once.
    if (m_unloaded)
        return;
    m_unloaded = true;
    CloseDatabaseFile(m_state.connApplication, m_applicationName);
    CloseDatabaseFile(m_state.connPhonebook, m_phonebookName);
}

void frmMain::SetLanguage()
{
    // The window title and the caption label show the same text.
    setWindowTitle(common::LanguageText(QStringLiteral("talvinor_sms_server")));
    Caption(lblCaption, "talvinor_sms_server");
    // The keys follow the order of optTab.
    const char *tabKeys[TabCount] = {"users", "phonebook", "groups", "bulk_sms", "settings"};
    for (int i = 0; i < TabCount; ++i)
        Caption(optTab[i], tabKeys[i]);
    Button(btnMinimize, "minimize");
    Button(btnQuit, "quit");

    LabelWithColon(users->lblUserName, "username");
    LabelWithColon(users->lblUserPassword, "password");
    LabelWithColon(users->lblUserFirstName, "firstname");
    LabelWithColon(users->lblUserLastName, "lastname");
    Caption(users->chkUserModeratorAccess, "moderator_access");
    Caption(users->chkUserManualNumberPermission, "manual_number_entry_permission");
    Caption(users->lblUsers, "users");
    Button(users->btnAddUser, "add_user");
    Button(users->btnEditUser, "edit_user");
    Button(users->btnDeleteUser, "delete_user");
    Button(users->btnClearFormUser, "clear_form");

    LabelWithColon(phonebook->lblFirstName, "firstname");
    LabelWithColon(phonebook->lblLastName, "lastname");
    LabelWithColon(phonebook->lblCompany, "company");
    LabelWithColon(phonebook->lblPhonenumber, "phonenumber");
    Button(phonebook->btnAddPhonenumber, "add_phonenumber");
    Button(phonebook->btnEditPhonenumber, "edit_phonenumber");
    Button(phonebook->btnDeletePhonenumber, "delete_phonenumber");
    Button(phonebook->btnClearFormPhonenumber, "clear_form");
    ColumnHeaders(phonebook->lsvPhonenumber, {"name", "lastname", "company", "phonenumber"});

    LabelWithColon(groups->lblGroupName, "group_name");
    Button(groups->btnAddGroup, "add_group");
    Button(groups->btnEditGroup, "edit_group");
    Button(groups->btnDeleteGroup, "delete_group");
    Button(groups->btnClearFormGroup, "clear_form");
    Caption(groups->lblGroups, "groups");
    Caption(groups->lblPhonenumbers, "phonenumbers");

    Button(bulk->btnImportFromExcel, "import_from_excel");
    Button(bulk->btnClearBulkSMSList, "clear_list");
    Button(bulk->btnAddNameToSMS, "add_name_to_message");
    Button(bulk->btnSendSMS, "send_sms");
    LabelWithColon(bulk->lblBulkSMSList, "bulk_sms_list");
    LabelWithColon(bulk->lblSMSMessage, "sms_message");
    LabelWithColon(settings->lblLanguage, "language");
    Button(settings->btnSettingsSave, "save");
    ColumnHeaders(bulk->lsvBulkSMSList, {"name", "phonenumber"});
    ColumnHeaders(groups->lsvGroupPhonenumbers, {"name", "lastname", "company", "phonenumber"});

    Caption(settings->lblWindowTransparency, "window_tranparency");
    SelectorRows(settings->cmbWindowTransparency, {"_none", "low", "high"});
    Caption(settings->frmInterfaceSettings, "interface_settings");
    Caption(settings->frmAllowedTimeInterval, "allowed_time_interval_for_sending_bulk_sms");
    LabelWithColon(settings->lblStartTime, "start_time");
    LabelWithColon(settings->lblEndTime, "end_time");
}

void frmMain::SetWindowAttributes()
{
    setAlpha(m_state.windowAlpha);
}

// Only the chosen button is bold, every button is drawn raised, and only the chosen page is
// visible. Every page is put back at its place under the buttons.
void frmMain::optTab_Click(int index)
{
    for (int j = 0; j < TabCount; ++j) {
        QFont font = optTab[j]->font();
        font.setBold(j == index);
        optTab[j]->setFont(font);
        optTab[j]->setDown(false);
        frmTabs[j]->move(46, 58);
        frmTabs[j]->setVisible(j == index);
    }
    picFocus->setFocus();
    // Index 2 is the groups tab. Each visit reloads it from the database, so contacts added on the
    // phonebook tab appear there; this also resets the sort order and the selected group.
    if (index == 2)
        groups->InitGroups();
}

void frmMain::Form_KeyDown(int keyCode)
{
    if (keyCode == KeyEscape)
        showMinimized();
}

void frmMain::btnMinimize_Click()
{
    showMinimized();
}

void frmMain::btnQuit_Click()
{
    // Goes through closeEvent, which closes the databases.
    close();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // The databases are closed before the window is accepted as closed.
    Form_Unload();
    event->accept();
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the application, so it sees a key press before the focused widget does. Only
    // Escape pressed in a widget of this window is handled.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        Form_KeyDown(KeyEscape);
        // Returning true consumes the key, so the focused control does not act on it as well.
        return true;
    }
    return gui::SkinnedWindow::eventFilter(watched, event);
}
