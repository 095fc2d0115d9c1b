/*
 * Builds the users tab over the application connection: a list box of users, a form with user
 * name, password, first and last name and two permission boxes, and Add, Edit, Delete and Clear
 * buttons. Highlighting a row, by mouse, keyboard or code, loads that user from the database into
 * the form and makes the row's ID selectedUserID, which Edit and Delete act on. The password box
 * is always loaded empty. An event filter on the name box swallows keystrokes other than ASCII
 * letters, digits and control characters. It also warns and puts the focus back when the box is
 * left for another field with a name that IsEnglishName refuses. m_warningShown keeps these
 * warnings from stacking while a message box holds the focus.
 */
#include "tabusers.h"

#include "contactlists.h"
#include "controls.h"
#include "frmmain.h"

#include "common/errorlog.h"
#include "common/language.h"
#include "gui/arbutton.h"
#include "gui/msgbox.h"
#include "store/accounts.h"
#include "store/alphabet.h"
#include "store/databasefiles.h"
#include "store/storedtext.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int UserNameLimit = UserAccounts::UserNameLimit;
constexpr int TextLimit = UserAccounts::TextLimit;

// Each row is the ID and the first and last name joined by one blank and trimmed. The ORDER BY
// clause is built by AlphabeticalOrder from the two name columns and ID, once at static
// initialization.
const QString UsersQuery = QStringLiteral("SELECT ID, TRIM(FirstName || ' ' || LastName) FROM Users ORDER BY ")
    + AlphabeticalOrder({QStringLiteral("FirstName"), QStringLiteral("LastName")}, QStringLiteral("ID"));

// The limit holds for typing; a longer stored value is still shown, and so
// saved, whole.
void ShowStored(QLineEdit *box, const QString &text, int limit)
{
    // QLineEdit cuts text to its maximum length. Example: with a limit of 50 and a stored value of
    // 60 characters, the maximum becomes 60. A 20-character value keeps the maximum at 50.
    box->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    box->setText(text);
}

void Empty(QLineEdit *box, int limit)
{
    box->clear();
    // This restores the typing limit that ShowStored may have raised.
    box->setMaxLength(limit);
}

} // namespace

UsersTab::UsersTab(frmMain &owner) : QFrame(&owner), m_owner(owner)
{
    lblUsers = Place<QLabel>(this, "lblUsers", 10, 8, 200, 16);
    lstUsers = Place<QListWidget>(this, "lstUsers", 10, 26, 200, 262);
    // Qt's sorting is off so the rows keep the SQL order.
    lstUsers->setSortingEnabled(false);
    lstUsers->setSelectionMode(QAbstractItemView::SingleSelection);

    lblUserName = Place<QLabel>(this, "lblUserName", 225, 28, 130, 20);
    txtUserName = Place<QLineEdit>(this, "txtUserName", 360, 26, 190, 22);
    txtUserName->setMaxLength(UserNameLimit);
    // The name box's keys and focus loss go through eventFilter.
    txtUserName->installEventFilter(this);
    lblUserPassword = Place<QLabel>(this, "lblUserPassword", 225, 56, 130, 20);
    txtUserPassword = Place<QLineEdit>(this, "txtUserPassword", 360, 54, 190, 22);
    txtUserPassword->setMaxLength(TextLimit);
    txtUserPassword->setEchoMode(QLineEdit::Password);
    txtUserPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    lblUserFirstName = Place<QLabel>(this, "lblUserFirstName", 225, 84, 130, 20);
    txtUserFirstName = Place<QLineEdit>(this, "txtUserFirstName", 360, 82, 190, 22);
    txtUserFirstName->setMaxLength(TextLimit);
    lblUserLastName = Place<QLabel>(this, "lblUserLastName", 225, 112, 130, 20);
    txtUserLastName = Place<QLineEdit>(this, "txtUserLastName", 360, 110, 190, 22);
    txtUserLastName->setMaxLength(TextLimit);
    chkUserModeratorAccess = Place<QCheckBox>(this, "chkUserModeratorAccess", 225, 142, 325, 20);
    chkUserManualNumberPermission = Place<QCheckBox>(this, "chkUserManualNumberPermission", 225, 166, 325, 20);

    btnAddUser = Place<gui::ARButton>(this, "btnAddUser", 225, 200, 160, 28);
    btnEditUser = Place<gui::ARButton>(this, "btnEditUser", 390, 200, 160, 28);
    btnDeleteUser = Place<gui::ARButton>(this, "btnDeleteUser", 225, 234, 160, 28);
    btnClearFormUser = Place<gui::ARButton>(this, "btnClearFormUser", 390, 234, 160, 28);

    connect(btnAddUser, &gui::ARButton::clicked, this, &UsersTab::btnAddUser_Click);
    connect(btnEditUser, &gui::ARButton::clicked, this, &UsersTab::btnEditUser_Click);
    connect(btnDeleteUser, &gui::ARButton::clicked, this, &UsersTab::btnDeleteUser_Click);
    connect(btnClearFormUser, &gui::ARButton::clicked, this, &UsersTab::btnClearFormUser_Click);
    // A row is picked by the mouse, the keyboard or the code alike; a click
    // on the highlighted row loads it again once the form shows another.
    connect(lstUsers, &QListWidget::itemSelectionChanged, this, &UsersTab::lstUsers_Click);
    // Example: selectedUserID is "" after Add while the row of ID 3 is still highlighted; ""
    // differs from "3", so the click reloads. When the click itself changed the selection, the IDs
    // already match and no second load happens.
    connect(lstUsers, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item->isSelected() && selectedUserID != QString::number(RowID(item)))
            lstUsers_Click();
    });
}

bool UsersTab::InitUsers()
{
    try {
        selectedUserID.clear();
        RefreshUsers();
        if (lstUsers->count() > 0)
            lstUsers->setCurrentRow(0);
        return true;
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("InitUsers"));
        return false;
    }
}

void UsersTab::RefreshUsers()
{
    RefreshListBox(m_owner.state().connApplication, lstUsers, UsersQuery);
}

void UsersTab::SelectUserItem(const QString &id)
{
    const int row = RowOfID(lstUsers, id);
    // An unknown id changes nothing.
    if (row < 0)
        return;
    lstUsers->setCurrentRow(row);
    // The ID is also set here, so it holds id whether or not the selection signal fired.
    selectedUserID = id;
}

bool UsersTab::txtUserName_KeyPress(QChar typed)
{
    // Control characters (Backspace, Ctrl+V, Enter) insert no letter.
    return typed.unicode() < 0x20 || typed.unicode() == 0x7f
        || (typed >= QLatin1Char('a') && typed <= QLatin1Char('z')) || (typed >= QLatin1Char('A') && typed <= QLatin1Char('Z'))
        || (typed >= QLatin1Char('0') && typed <= QLatin1Char('9'));
}

void UsersTab::txtUserName_Validate(bool &cancel)
{
    cancel = !CheckUserName();
}

bool UsersTab::CheckUserName()
{
    if (IsEnglishName(txtUserName->text()))
        return true;
    // The box may take the focus from the name box; one warning at a time.
    if (!m_warningShown) {
        m_warningShown = true;
        gui::MsgBox(QStringLiteral("use_only_english_characters_and_no_space"), gui::vbExclamation, QStringLiteral("warning"));
        m_warningShown = false;
    }
    return false;
}

bool UsersTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != txtUserName)
        return QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent *>(event)->text();
        // A key event's text may hold several characters or none. An empty text, as from arrow or
        // Tab keys, passes because all_of over nothing is true. Text pasted with Ctrl+V is not
        // seen here; it is left to the check on focus loss.
        return !std::all_of(typed.begin(), typed.end(), &UsersTab::txtUserName_KeyPress);
    }
    if (event->type() == QEvent::FocusOut && !m_warningShown) {
        // Only a move to another field of this form asks for a valid name:
        // minimizing, quitting, another tab or a box leave it alone, and
        // Add and Edit check the name themselves.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        QWidget *next = QApplication::focusWidget();
        // The focus is left alone when the window is deactivated, a popup opens, the focus leaves
        // this tab, it goes to a button (Add and Edit check the name themselves), or the name box
        // is hidden.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || !next || !isAncestorOf(next)
            || qobject_cast<gui::ARButton *>(next) || !txtUserName->isVisible())
            return false;
        bool cancel = false;
        txtUserName_Validate(cancel);
        if (cancel)
            QTimer::singleShot(0, txtUserName, [this] { txtUserName->setFocus(Qt::OtherFocusReason); });
    }
    // The event is never consumed, so the box still handles its own focus loss.
    return false;
}

UserAccount UsersTab::FormUser() const
{
    return {txtUserName->text(),     txtUserPassword->text(),
            txtUserFirstName->text(), txtUserLastName->text(),
            chkUserModeratorAccess->isChecked(), chkUserManualNumberPermission->isChecked()};
}

bool UsersTab::Refused(const Outcome &outcome)
{
    if (!outcome)
        return false;
    if (outcome->shown) {
        // The box may take the focus from the name box; one warning at a time.
        const QScopedValueRollback warning(m_warningShown, true);
        gui::MsgBox(outcome->key, gui::vbExclamation, QStringLiteral("warning"));
        if (outcome->key == QLatin1String("user_name_already_exists"))
            txtUserName->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void UsersTab::btnAddUser_Click()
{
    try {
        // On success only the ID is cleared and the list refilled; the form keeps its texts.
        if (Refused(UserAccounts(m_owner.state().connApplication).Add(FormUser())))
            return;
        selectedUserID.clear();
        RefreshUsers();
    } catch (...) {
        ReportError("btnAddUser_Click");
    }
}

void UsersTab::btnEditUser_Click()
{
    try {
        if (selectedUserID.isEmpty())
            return;
        if (Refused(UserAccounts(m_owner.state().connApplication).Edit(selectedUserID.toLongLong(), FormUser())))
            return;
        const QString kept = selectedUserID;
        selectedUserID.clear();
        RefreshUsers();
        // Reselecting reloads the user from the database, which empties the password box again.
        SelectUserItem(kept);
    } catch (...) {
        ReportError("btnEditUser_Click");
    }
}

void UsersTab::btnDeleteUser_Click()
{
    try {
        if (selectedUserID.isEmpty())
            return;
        // The prompt names the user that is deleted.
        if (!YouWantToDelete(RowName(lstUsers, selectedUserID)))
            return;
        UserAccounts(m_owner.state().connApplication).Delete(selectedUserID.toLongLong());
        selectedUserID.clear();
        RefreshUsers();
        // This drops the deleted user from the form and from the highlight.
        btnClearFormUser_Click();
    } catch (...) {
        ReportError("btnDeleteUser_Click");
    }
}

void UsersTab::btnClearFormUser_Click()
{
    selectedUserID.clear();
    Empty(txtUserName, UserNameLimit);
    Empty(txtUserPassword, TextLimit);
    Empty(txtUserFirstName, TextLimit);
    Empty(txtUserLastName, TextLimit);
    chkUserModeratorAccess->setChecked(false);
    chkUserManualNumberPermission->setChecked(false);
    lstUsers->clearSelection();
    // Both the selection and the current row are dropped, so no row stays highlighted.
    lstUsers->setCurrentRow(-1);
}

void UsersTab::lstUsers_Click()
{
    try {
        const int row = HighlightedRow(lstUsers);
        if (row < 0)
            return;
        // The ID is set before the lookup. If the user no longer exists, the form keeps its old
        // texts while the ID names the highlighted row.
        selectedUserID = QString::number(RowID(lstUsers->item(row)));
        const std::optional<UserAccount> user = UserAccounts(m_owner.state().connApplication).User(selectedUserID.toLongLong());
        if (!user)
            return;
        // ShowStored raises the limit so that a longer stored value is not cut.
        ShowStored(txtUserName, user->userName, UserAccounts::UserNameLimit);
        Empty(txtUserPassword, UserAccounts::TextLimit);
        ShowStored(txtUserFirstName, user->firstName, UserAccounts::TextLimit);
        ShowStored(txtUserLastName, user->lastName, UserAccounts::TextLimit);
        chkUserModeratorAccess->setChecked(user->moderatorAccess);
        chkUserManualNumberPermission->setChecked(user->manualNumberPermission);
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("lstUsers_Click"));
    }
}

void UsersTab::RefillAfterFailure()
{
    try {
        // While the list is refilled and reselected, its signals are blocked, so lstUsers_Click
        // cannot overwrite the typed form. The blocker lifts even if the refill throws.
        const QSignalBlocker quiet(lstUsers);
        RefreshUsers();
        const int row = RowOfID(lstUsers, selectedUserID);
        if (row < 0)
            selectedUserID.clear();
        else
            lstUsers->setCurrentRow(row);
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("RefreshListBox"));
    }
}

void UsersTab::ReportError(const char *procedure)
{
    common::LogError(QStringLiteral("frmMain"), QLatin1String(procedure));
    // The original failure is logged first; a failure of the refill is logged separately under
    // RefreshListBox.
    RefillAfterFailure();
}
