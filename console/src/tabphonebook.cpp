/*
 * Builds the contacts tab: a four-column contact list over the phonebook connection, a form of
 * four text boxes, and Add, Edit, Delete and Clear buttons. Picking a row copies its texts into
 * the form and stores the row's tag in selectedPhonenumberID, which Edit and Delete act on. After
 * each successful change the ID is cleared and the list is refilled from the database in the
 * current sort order; Edit then selects the edited row again. A refusal from the phonebook store
 * is shown as a warning and leaves the form as typed. An exception is logged, and ReportError
 * rebuilds the list; m_selecting keeps code-driven selection changes from reloading the form.
 */
#include "tabphonebook.h"

#include "controls.h"
#include "frmmain.h"

#include "common/errorlog.h"
#include "common/language.h"
#include "gui/arbutton.h"
#include "gui/msgbox.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

// Qt's own sorting is off and the indicator is hidden. The header only reports clicks, and the
// rows keep the order in which RefreshListView inserts them.
QTreeWidget *PlaceContactList(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *list = Place<QTreeWidget>(parent, name, left, top, width, height);
    list->setColumnCount(4);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->setUniformRowHeights(true);
    list->setSortingEnabled(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHeaderLabels({QString(), QString(), QString(), QString()});
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(false);
    // All four columns in view, so the phone number never hides behind a
    // sideways scroll bar in the narrower list of the groups tab.
    SizeNumberListColumns(list);
    return list;
}

// Worked example: first "Ann", last "", company "Acme" gives "Ann " trimmed to "Ann", then "Ann
// Acme". First and last both empty give " " trimmed to "", then " Acme" trimmed to "Acme". The
// phone number in column 3 is left out.
QString ContactPromptName(const QTreeWidgetItem *row)
{
    return (((row->text(0) + QLatin1Char(' ') + row->text(1)).trimmed()) + QLatin1Char(' ') + row->text(2)).trimmed();
}

// A linear scan of the top-level rows that compares the ID kept in column 0 under Qt::UserRole.
// The first match wins.
QTreeWidgetItem *ContactRow(const QTreeWidget *list, const QString &id)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->data(0, Qt::UserRole).toString() == id)
            return list->topLevelItem(i);
    return nullptr;
}

PhonebookTab::PhonebookTab(frmMain &owner) : QFrame(&owner), m_owner(owner)
{
    lsvPhonenumber = PlaceContactList(this, "lsvPhonenumber", 10, 10, 541, 150);

    lblFirstName = Place<QLabel>(this, "lblFirstName", 10, 172, 110, 20);
    txtFirstName = Place<QLineEdit>(this, "txtFirstName", 125, 170, 150, 22);
    lblLastName = Place<QLabel>(this, "lblLastName", 285, 172, 122, 20);
    txtLastName = Place<QLineEdit>(this, "txtLastName", 412, 170, 139, 22);
    lblCompany = Place<QLabel>(this, "lblCompany", 10, 200, 110, 20);
    txtCompany = Place<QLineEdit>(this, "txtCompany", 125, 198, 150, 22);
    lblPhonenumber = Place<QLabel>(this, "lblPhonenumber", 285, 200, 122, 20);
    txtPhonenumber = Place<QLineEdit>(this, "txtPhonenumber", 412, 198, 139, 22);

    btnAddPhonenumber = Place<gui::ARButton>(this, "btnAddPhonenumber", 10, 240, 130, 28);
    btnEditPhonenumber = Place<gui::ARButton>(this, "btnEditPhonenumber", 147, 240, 130, 28);
    btnDeletePhonenumber = Place<gui::ARButton>(this, "btnDeletePhonenumber", 284, 240, 130, 28);
    btnClearFormPhonenumber = Place<gui::ARButton>(this, "btnClearFormPhonenumber", 421, 240, 130, 28);

    connect(btnAddPhonenumber, &gui::ARButton::clicked, this, &PhonebookTab::btnAddPhonenumber_Click);
    connect(btnEditPhonenumber, &gui::ARButton::clicked, this, &PhonebookTab::btnEditPhonenumber_Click);
    connect(btnDeletePhonenumber, &gui::ARButton::clicked, this, &PhonebookTab::btnDeletePhonenumber_Click);
    connect(btnClearFormPhonenumber, &gui::ARButton::clicked, this, &PhonebookTab::btnClearFormPhonenumber_Click);
    // The keyboard picks a row as a click does.
    connect(lsvPhonenumber, &QTreeWidget::itemSelectionChanged, this, [this] {
        // SelectPhonebookItem and ReportError move the selection with this flag set. Without the
        // guard, lsvPhonenumber_Click would overwrite the texts the user typed with the row's
        // texts.
        if (!m_selecting)
            lsvPhonenumber_Click();
    });
    // A click on the row that is already selected changes no selection, so only this connection
    // reloads the form from that row.
    connect(lsvPhonenumber, &QTreeWidget::itemClicked, this, &PhonebookTab::lsvPhonenumber_Click);
    connect(lsvPhonenumber->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { lsvPhonenumber_ColumnClick(column + 1); });
}

bool PhonebookTab::InitPhonebook()
{
    try {
        // The first call and every later call start from the initial order and with no contact in
        // the form.
        sortPhonebook = InitialSortColumns();
        selectedPhonenumberID.clear();
        RefreshContacts();
        return true;
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("InitPhonebook"));
        return false;
    }
}

void PhonebookTab::RefreshContacts()
{
    RefreshListView(m_owner.state().connPhonebook, lsvPhonenumber, sortPhonebook);
}

void PhonebookTab::SelectPhonebookItem(const QString &id)
{
    QTreeWidgetItem *row = ContactRow(lsvPhonenumber, id);
    // For an unknown id nothing changes, not even selectedPhonenumberID.
    if (!row)
        return;
    m_selecting = true;
    lsvPhonenumber->setCurrentItem(row);
    m_selecting = false;
    // The guarded selection handler does not set the ID, so it is set here.
    selectedPhonenumberID = id;
}

Contact PhonebookTab::FormContact() const
{
    return {txtFirstName->text(), txtLastName->text(), txtCompany->text(), txtPhonenumber->text()};
}

bool PhonebookTab::Refused(const Outcome &outcome)
{
    // An empty outcome means the store made the change.
    if (!outcome)
        return false;
    // A refusal with shown false returns true without any message, so the caller still stops.
    if (outcome->shown) {
        gui::MsgBox(outcome->key, gui::vbExclamation, QStringLiteral("warning"));
        if (outcome->key == QLatin1String("phonenumber_is_too_long"))
            txtPhonenumber->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void PhonebookTab::btnAddPhonenumber_Click()
{
    try {
        // On success only the ID is cleared. The form keeps its texts, so the same contact can be
        // added again at once.
        if (Refused(PhoneBook(m_owner.state().connPhonebook).AddContact(FormContact())))
            return;
        selectedPhonenumberID.clear();
        RefreshContacts();
    } catch (...) {
        ReportError("btnAddPhonenumber_Click");
    }
}

void PhonebookTab::btnEditPhonenumber_Click()
{
    try {
        if (selectedPhonenumberID.isEmpty())
            return;
        if (Refused(PhoneBook(m_owner.state().connPhonebook).EditContact(selectedPhonenumberID.toLongLong(), FormContact())))
            return;
        // The ID is cleared before the refill and set again only by SelectPhonebookItem. It
        // therefore ends empty when the edited row is no longer listed.
        const QString kept = selectedPhonenumberID;
        selectedPhonenumberID.clear();
        RefreshContacts();
        SelectPhonebookItem(kept);
    } catch (...) {
        ReportError("btnEditPhonenumber_Click");
    }
}

void PhonebookTab::btnDeletePhonenumber_Click()
{
    try {
        if (selectedPhonenumberID.isEmpty())
            return;
        // The prompt names the contact that is deleted.
        const QTreeWidgetItem *row = ContactRow(lsvPhonenumber, selectedPhonenumberID);
        // If the row cannot be found, the prompt gets an empty name.
        if (!YouWantToDelete(row ? ContactPromptName(row) : QString()))
            return;
        PhoneBook(m_owner.state().connPhonebook).DeleteContact(selectedPhonenumberID.toLongLong());
        selectedPhonenumberID.clear();
        RefreshContacts();
        // This clears the deleted contact's texts from the form and drops the selection.
        btnClearFormPhonenumber_Click();
    } catch (...) {
        ReportError("btnDeletePhonenumber_Click");
    }
}

void PhonebookTab::btnClearFormPhonenumber_Click()
{
    selectedPhonenumberID.clear();
    for (QLineEdit *box : {txtFirstName, txtLastName, txtCompany, txtPhonenumber})
        box->clear();
    // The selection change this fires reaches lsvPhonenumber_Click, which returns on an empty
    // selection, so the form stays empty.
    lsvPhonenumber->clearSelection();
}

void PhonebookTab::lsvPhonenumber_Click()
{
    // The form is filled from the list's texts, not from a new database read.
    const QList<QTreeWidgetItem *> selected = lsvPhonenumber->selectedItems();
    if (selected.isEmpty())
        return;
    const QTreeWidgetItem *row = selected.first();
    selectedPhonenumberID = row->data(0, Qt::UserRole).toString();
    txtFirstName->setText(row->text(0));
    txtLastName->setText(row->text(1));
    txtCompany->setText(row->text(2));
    txtPhonenumber->setText(row->text(3));
}

void PhonebookTab::lsvPhonenumber_ColumnClick(int index)
{
    try {
        // Clearing the ID means Edit and Delete do nothing until a row is picked again, even
        // though the form keeps its texts. A failure here is only logged.
        ShiftSortColumns(sortPhonebook, index);
        selectedPhonenumberID.clear();
        RefreshContacts();
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("lsvPhonenumber_ColumnClick"));
    }
}

void PhonebookTab::ReportError(const char *procedure)
{
    common::LogError(QStringLiteral("frmMain"), QLatin1String(procedure));
    try {
        // While the list is rebuilt, its selection changes must not reload the form, so the typed
        // texts survive the error.
        m_selecting = true;
        RefreshContacts();
        m_selecting = false;
        if (QTreeWidgetItem *row = ContactRow(lsvPhonenumber, selectedPhonenumberID)) {
            SelectPhonebookItem(selectedPhonenumberID);
            lsvPhonenumber->scrollToItem(row);
        } else {
            // If the contact is gone, the ID is cleared so that Edit and Delete cannot target a
            // missing row.
            selectedPhonenumberID.clear();
        }
    } catch (...) {
        // The flag is reset here because the throw skipped the reset after the refresh. A second
        // failure is logged under its own name.
        m_selecting = false;
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("RefreshListView"));
    }
}
