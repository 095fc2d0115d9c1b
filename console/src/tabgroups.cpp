/*
 * Runs the groups tab: groups listed on the left, and on the right every contact with a check box
 * that shows membership of the highlighted group. Choosing a group loads its name and ticks, and a
 * tick or untick writes the membership at once. Add, edit and delete write through PhoneBook and
 * then reload the list. selectedGroupID is the group the form edits, empty when none.
 * m_settingTicks is raised while the code itself changes boxes, so only the user's ticks are
 * written back.
 */
#include "tabgroups.h"

#include "controls.h"
#include "frmmain.h"
#include "tabphonebook.h"

#include "common/errorlog.h"
#include "common/language.h"
#include "gui/arbutton.h"
#include "gui/msgbox.h"
#include "store/accounts.h"
#include "store/alphabet.h"
#include "store/databasefiles.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QSet>
#include <QTreeWidget>

namespace {

// Groups by name in the alphabetical collation, with ID breaking ties.
const QString GroupsQuery = QStringLiteral("SELECT ID, GroupName FROM Groups ORDER BY ")
    + AlphabeticalOrder({QStringLiteral("GroupName")}, QStringLiteral("ID"));

} // namespace

GroupsTab::GroupsTab(frmMain &owner) : QFrame(&owner), m_owner(owner)
{
    lblGroups = Place<QLabel>(this, "lblGroups", 10, 8, 220, 16);
    lstGroups = Place<QListWidget>(this, "lstGroups", 10, 26, 220, 122);
    // The list keeps the query's order.
    lstGroups->setSortingEnabled(false);
    lstGroups->setSelectionMode(QAbstractItemView::SingleSelection);
    lblGroupName = Place<QLabel>(this, "lblGroupName", 10, 154, 220, 18);
    txtGroupName = Place<QLineEdit>(this, "txtGroupName", 10, 174, 220, 22);
    btnAddGroup = Place<gui::ARButton>(this, "btnAddGroup", 10, 206, 107, 36);
    btnEditGroup = Place<gui::ARButton>(this, "btnEditGroup", 123, 206, 107, 36);
    btnDeleteGroup = Place<gui::ARButton>(this, "btnDeleteGroup", 10, 248, 107, 36);
    btnClearFormGroup = Place<gui::ARButton>(this, "btnClearFormGroup", 123, 248, 107, 36);

    lblPhonenumbers = Place<QLabel>(this, "lblPhonenumbers", 245, 8, 306, 16);
    lsvGroupPhonenumbers = PlaceContactList(this, "lsvGroupPhonenumbers", 245, 26, 306, 262);

    connect(btnAddGroup, &gui::ARButton::clicked, this, &GroupsTab::btnAddGroup_Click);
    connect(btnEditGroup, &gui::ARButton::clicked, this, &GroupsTab::btnEditGroup_Click);
    connect(btnDeleteGroup, &gui::ARButton::clicked, this, &GroupsTab::btnDeleteGroup_Click);
    connect(btnClearFormGroup, &gui::ARButton::clicked, this, &GroupsTab::btnClearFormGroup_Click);
    // A row is picked by the mouse, the keyboard or the code alike; a click
    // on the highlighted row loads it again once the form shows another.
    connect(lstGroups, &QListWidget::itemSelectionChanged, this, &GroupsTab::lstGroups_Click);
    connect(lstGroups, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // A click on a row that is already selected changes no selection. It reloads the group
        // only when the form holds another ID, for example after the form was cleared.
        if (item->isSelected() && selectedGroupID != QString::number(RowID(item)))
            lstGroups_Click();
    });
    connect(lsvGroupPhonenumbers, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row, int column) {
        // Only changes to the check box column count, and not those made by the code.
        if (!m_settingTicks && column == 0)
            lsvGroupPhonenumbers_ItemCheck(row);
    });
    connect(lsvGroupPhonenumbers->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { lsvGroupPhonenumbers_ColumnClick(column + 1); });
}

bool GroupsTab::RemoveOrphanedLinks()
{
    try {
        // Runs at start-up before any tab is filled; removals are logged, and a failure stops the
        // start-up.
        const int removed = PhoneBook(m_owner.state().connPhonebook).RemoveOrphanedLinks();
        if (removed > 0)
            common::LogNote(QStringLiteral("frmMain"), QStringLiteral("RemoveOrphanedLinks"),
                            QStringLiteral("Removed %1 group membership(s) of deleted contacts or groups").arg(removed));
        return true;
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("RemoveOrphanedLinks"));
        return false;
    }
}

bool GroupsTab::InitGroups()
{
    try {
        const QSqlDatabase &db = m_owner.state().connPhonebook;
        // Every call resets the sort order and clears the chosen group.
        sortGroupPhonenumbers = InitialSortColumns();
        selectedGroupID.clear();
        {
            // Filling the list adds a box to each row and so raises itemChanged; the flag keeps
            // those changes from being written.
            const QScopedValueRollback quiet(m_settingTicks, true);
            RefreshListView(db, lsvGroupPhonenumbers, sortGroupPhonenumbers, RowBoxes::Clear);
        }
        RefreshListBox(db, lstGroups, GroupsQuery);
        if (lstGroups->count() > 0)
            lstGroups->setCurrentRow(0);
        // With no groups this clears every tick.
        RefreshCheckBoxes(db);
        return true;
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("InitGroups"));
        return false;
    }
}

void GroupsTab::RefreshGroups()
{
    const QSqlDatabase &db = m_owner.state().connPhonebook;
    RefreshListBox(db, lstGroups, GroupsQuery);
    RefreshCheckBoxes(db);
}

void GroupsTab::RefreshCheckBoxes(const QSqlDatabase &connection)
{
    // One query for the whole group, however many contacts the list holds.
    const int row = HighlightedRow(lstGroups);
    // With no highlighted group the set is empty, so every box is cleared.
    const QSet<qint64> members = row >= 0 ? PhoneBook(connection).Members(RowID(lstGroups->item(row))) : QSet<qint64>();
    const QScopedValueRollback quiet(m_settingTicks, true);
    for (int i = 0; i < lsvGroupPhonenumbers->topLevelItemCount(); ++i) {
        QTreeWidgetItem *contact = lsvGroupPhonenumbers->topLevelItem(i);
        const Qt::CheckState state = members.contains(RowID(contact)) ? Qt::Checked : Qt::Unchecked;
        // Only boxes that change are touched.
        if (contact->checkState(0) != state)
            contact->setCheckState(0, state);
    }
}

void GroupsTab::SetTick(QTreeWidgetItem *row, bool ticked)
{
    // Puts a box right again without writing it to the database.
    const QScopedValueRollback quiet(m_settingTicks, true);
    row->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

void GroupsTab::SelectGroupItem(const QString &id)
{
    const int row = RowOfID(lstGroups, id);
    // An ID the list does not hold changes nothing.
    if (row < 0)
        return;
    // This runs lstGroups_Click through the selection, which loads the name and the ticks.
    lstGroups->setCurrentRow(row);
    selectedGroupID = id;
}

void GroupsTab::lstGroups_Click()
{
    try {
        const int row = HighlightedRow(lstGroups);
        if (row < 0)
            return;
        selectedGroupID = QString::number(RowID(lstGroups->item(row)));
        // The name field is replaced by the stored name of the group.
        txtGroupName->setText(lstGroups->item(row)->text());
        RefreshCheckBoxes(m_owner.state().connPhonebook);
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("lstGroups_Click"));
    }
}

void GroupsTab::lsvGroupPhonenumbers_ItemCheck(QTreeWidgetItem *row)
{
    const bool ticked = row->checkState(0) == Qt::Checked;
    const int group = HighlightedRow(lstGroups);
    if (group < 0) {
        // No group to be a member of: nothing is written.
        SetTick(row, false);
        return;
    }
    const qint64 groupID = RowID(lstGroups->item(group));
    const qint64 contactID = RowID(row);
    try {
        PhoneBook phoneBook(m_owner.state().connPhonebook);
        if (!ticked)
            phoneBook.Leave(groupID, contactID);
        else if (!phoneBook.Join(groupID, contactID))
            SetTick(row, false);
    } catch (...) {
        // After an error the box returns to its state before the click.
        SetTick(row, !ticked);
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("lsvGroupPhonenumbers_ItemCheck"));
    }
}

void GroupsTab::btnAddGroup_Click()
{
    try {
        // Its one refusal, an empty name, is not shown.
        if (PhoneBook(m_owner.state().connPhonebook).AddGroup(txtGroupName->text()))
            return;
        // After an add, no group is chosen for editing.
        selectedGroupID.clear();
        RefreshGroups();
    } catch (...) {
        ReportError("btnAddGroup_Click");
    }
}

void GroupsTab::btnEditGroup_Click()
{
    try {
        if (selectedGroupID.isEmpty())
            return;
        if (PhoneBook(m_owner.state().connPhonebook).EditGroup(selectedGroupID.toLongLong(), txtGroupName->text()))
            return;
        // The edited group is highlighted again after the reload, which also loads its stored
        // name.
        const QString kept = selectedGroupID;
        selectedGroupID.clear();
        RefreshGroups();
        SelectGroupItem(kept);
    } catch (...) {
        ReportError("btnEditGroup_Click");
    }
}

void GroupsTab::btnDeleteGroup_Click()
{
    try {
        if (selectedGroupID.isEmpty())
            return;
        // The prompt names the group that is deleted.
        if (!YouWantToDelete(RowName(lstGroups, selectedGroupID)))
            return;
        PhoneBook(m_owner.state().connPhonebook).DeleteGroup(selectedGroupID.toLongLong());
        selectedGroupID.clear();
        RefreshGroups();
        // Clears the ID and the name field.
        btnClearFormGroup_Click();
    } catch (...) {
        ReportError("btnDeleteGroup_Click");
    }
}

void GroupsTab::btnClearFormGroup_Click()
{
    selectedGroupID.clear();
    txtGroupName->clear();
}

void GroupsTab::lsvGroupPhonenumbers_ColumnClick(int index)
{
    try {
        // A click on an empty list leaves the sort order unchanged.
        if (lsvGroupPhonenumbers->topLevelItemCount() == 0)
            return;
        ShiftSortColumns(sortGroupPhonenumbers, index);
        const QSqlDatabase &db = m_owner.state().connPhonebook;
        {
            const QScopedValueRollback quiet(m_settingTicks, true);
            // The refill brings back cleared boxes, so the ticks are set again afterwards.
            RefreshListView(db, lsvGroupPhonenumbers, sortGroupPhonenumbers, RowBoxes::Clear);
        }
        RefreshCheckBoxes(db);
    } catch (...) {
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("lsvGroupPhonenumbers_ColumnClick"));
    }
}

void GroupsTab::ReportError(const char *procedure)
{
    // Logs the error, then reloads the groups so the list matches the database.
    common::LogError(QStringLiteral("frmMain"), QLatin1String(procedure));
    try {
        const QString kept = selectedGroupID;
        const QString typed = txtGroupName->text();
        RefreshGroups();
        // A group that is gone leaves the form with no group to edit.
        if (RowOfID(lstGroups, kept) < 0) {
            selectedGroupID.clear();
            return;
        }
        SelectGroupItem(kept);
        // Highlighting the group overwrites the name field, so the text the user typed is put back
        // to try again.
        txtGroupName->setText(typed);
    } catch (...) {
        // A failure of the reload is logged under its own name.
        common::LogError(QStringLiteral("frmMain"), QStringLiteral("RefreshListBox"));
    }
}
