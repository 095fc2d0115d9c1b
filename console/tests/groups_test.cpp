/*
 * Tests for the groups tab, run on the real window against a phone-book database seeded with three
 * contacts. The Groups fixture starts on the tab, and the helpers read the ticks, member rows and
 * ContactGroupLink rows back through FormTest's own connection. The tests cover picking, sorting
 * and clearing groups, how ticks become link rows or are taken back, adding, editing and deleting
 * groups, the link cleanup at start-up, a write that fails, and the width of the member columns.
 */
#include "formtest.h"

#include "tabgroups.h"

#include "ownerrorlog.h"
#include "text.h"

#include <QScrollBar>

namespace {

class Groups : public FormTest {
protected:
    // English is set so the box texts compare to English strings. The tests take Ann, Ben and Cem
    // as contacts 1, 2 and 3, in the order they are inserted here.
    void SetUp() override
    {
        FormTest::SetUp();
        WriteConsoleSettings("Language=en\n");
        Exec("phonebook", QStringLiteral("INSERT INTO Contact (FirstName, LastName, Company, Phonenumber) VALUES "
                                         "('Ann', 'Lee', 'Acme', '01'), ('Ben', 'Ak', 'Beta', '02'), ('Cem', 'Su', 'Acme', '03')"));
    }

    // Ordered so that comparisons do not depend on storage order. Duplicate links show up as
    // repeated rows.
    QList<QStringList> Links() const
    {
        return Rows("phonebook", QStringLiteral("SELECT GroupID, ContactID FROM ContactGroupLink ORDER BY GroupID, ContactID"));
    }

    bool StartOnGroups()
    {
        if (!Start())
            return false;
        // Clicks the tab button the way a user would, so the tab fills its lists as it does on a
        // real switch.
        QTest::mouseClick(Find<QWidget>("optTab(2)"), Qt::LeftButton);
        return true;
    }

    // The first names of the ticked rows, in list order.
    QStringList Ticked() const
    {
        QStringList names;
        for (int i = 0; i < members()->topLevelItemCount(); ++i)
            if (members()->topLevelItem(i)->checkState(0) == Qt::Checked)
                names << members()->topLevelItem(i)->text(0);
        return names;
    }

    QTreeWidgetItem *Member(const char *firstName) const
    {
        // value(0) gives null when no row has that first name.
        return members()->findItems(QString::fromLatin1(firstName), Qt::MatchExactly, 0).value(0);
    }

    GroupsTab *tab() const { return window->groups; }
    QListWidget *groups() const { return Find<QListWidget>("lstGroups"); }
    QTreeWidget *members() const { return Find<QTreeWidget>("lsvGroupPhonenumbers"); }
};

// An empty list for expectations that no row is ticked.
const QStringList None;

} // namespace

TEST_F(Groups, TheTabShowsTheFirstGroupWithItsMembersTicked)
{
    // Team gets ID 1 and All gets ID 2. The list is sorted by name, so All is row 0 with ID "2",
    // and its links tick contacts 1 and 2.
    Exec("phonebook", QStringLiteral("INSERT INTO Groups (GroupName) VALUES ('Team'), ('All')"));
    Exec("phonebook", QStringLiteral("INSERT INTO ContactGroupLink (GroupID, ContactID) VALUES (1, 3), (2, 1), (2, 2)"));
    ASSERT_TRUE(StartOnGroups());
    EXPECT_EQ(Shown(groups()), (QStringList{QStringLiteral("All"), QStringLiteral("Team")}));
    EXPECT_EQ(HighlightedRow(groups()), 0);
    EXPECT_EQ(tab()->selectedGroupID, QStringLiteral("2"));
    EXPECT_EQ(Text("txtGroupName"), QStringLiteral("All"));
    EXPECT_EQ(Ticked(), (QStringList{QStringLiteral("Ann"), QStringLiteral("Ben")}));
    // Picking a group with the mouse or the keyboard sets the ticks and
    // writes nothing.
    ClickRow(groups(), 1);
    EXPECT_EQ(Ticked(), QStringList{QStringLiteral("Cem")});
    EXPECT_EQ(Text("txtGroupName"), QStringLiteral("Team"));
    // Key_Up moves from Team back to All, which loads group 2 and its ticks again.
    QTest::keyClick(groups(), Qt::Key_Up);
    EXPECT_EQ(tab()->selectedGroupID, QStringLiteral("2"));
    EXPECT_EQ(Ticked(), (QStringList{QStringLiteral("Ann"), QStringLiteral("Ben")}));
    EXPECT_EQ(Links().size(), 3);

    // Sorting the members keeps the ticks; the tab's next choice resets it.
    ClickHeader(members(), 3);
    EXPECT_EQ(Shown(members()).first(), QStringLiteral("Ann/Lee/Acme/01"));
    EXPECT_EQ(tab()->sortGroupPhonenumbers[0], QStringLiteral("Company"));
    // Header 2 sorts by last name, giving Ak, Lee, Su. The ticks follow their rows to the new
    // order.
    ClickHeader(members(), 2);
    EXPECT_EQ(Shown(members()), (QStringList{QStringLiteral("Ben/Ak/Beta/02"), QStringLiteral("Ann/Lee/Acme/01"),
                                             QStringLiteral("Cem/Su/Acme/03")}));
    EXPECT_EQ(Ticked(), (QStringList{QStringLiteral("Ben"), QStringLiteral("Ann")}));
    EXPECT_EQ(tab()->selectedGroupID, QStringLiteral("2"));
    // Clicking the tab button again resets the members' sort to its initial columns.
    QTest::mouseClick(Find<QWidget>("optTab(2)"), Qt::LeftButton);
    EXPECT_EQ(tab()->sortGroupPhonenumbers, InitialSortColumns());
    EXPECT_EQ(Links().size(), 3);
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

TEST_F(Groups, ATickWritesOneLinkAndClearingRemovesEveryCopy)
{
    Exec("phonebook", QStringLiteral("INSERT INTO Groups (GroupName) VALUES ('Team')"));
    // The link (1, 2) is stored twice.
    Exec("phonebook", QStringLiteral("INSERT INTO ContactGroupLink (GroupID, ContactID) VALUES (1, 2), (1, 2)"));
    ASSERT_TRUE(StartOnGroups());
    ClickBox(members(), Member("Ann"));
    EXPECT_EQ(Ticked(), (QStringList{QStringLiteral("Ann"), QStringLiteral("Ben")}));
    // Ticking Ann adds one link and leaves both copies of Ben's link alone.
    EXPECT_EQ(Links(), (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("1")},
                                          {QStringLiteral("1"), QStringLiteral("2")},
                                          {QStringLiteral("1"), QStringLiteral("2")}}));
    ClickBox(members(), Member("Ben"));
    EXPECT_EQ(Ticked(), QStringList{QStringLiteral("Ann")});
    // Unticking Ben deletes both copies of his link.
    EXPECT_EQ(Links(), (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("1")}}));

    // After Clear the highlighted group still takes the ticks.
    Click("btnClearFormGroup");
    // Clear empties the id and the name but leaves row 0 highlighted, and the tick on Cem below is
    // written to group 1.
    EXPECT_TRUE(tab()->selectedGroupID.isEmpty());
    EXPECT_TRUE(Text("txtGroupName").isEmpty());
    EXPECT_EQ(HighlightedRow(groups()), 0);
    ClickBox(members(), Member("Cem"));
    EXPECT_EQ(Links(), (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("1")}, {QStringLiteral("1"), QStringLiteral("3")}}));
    // A click on the highlighted row loads it again.
    ClickRow(groups(), 0);
    EXPECT_EQ(tab()->selectedGroupID, QStringLiteral("1"));
    EXPECT_EQ(Text("txtGroupName"), QStringLiteral("Team"));
}

TEST_F(Groups, ATickForAContactDeletedMeanwhileIsTakenBack)
{
    Exec("phonebook", QStringLiteral("INSERT INTO Groups (GroupName) VALUES ('Team')"));
    ASSERT_TRUE(StartOnGroups());
    // Deleted on the phone-book tab after the members list was filled.
    window->optTab_Click(1);
    auto *contacts = Find<QTreeWidget>("lsvPhonenumber");
    ClickRow(contacts, contacts->topLevelItem(0));
    Click("btnDeletePhonenumber");
    ASSERT_EQ(Value("phonebook", QStringLiteral("SELECT COUNT(*) FROM Contact")), QStringLiteral("2"));
    window->frmTabs[1]->hide();
    window->frmTabs[2]->show();
    ClickBox(members(), Member("Ann"));
    // The tick on the deleted contact is taken back and no link is written.
    EXPECT_EQ(Ticked(), None);
    EXPECT_TRUE(Links().isEmpty());
}

TEST_F(Groups, WithoutAHighlightedGroupEveryBoxIsClearAndTicksAreTakenBack)
{
    Exec("phonebook", QStringLiteral("INSERT INTO Groups (GroupName) VALUES ('Team')"));
    Exec("phonebook", QStringLiteral("INSERT INTO ContactGroupLink (GroupID, ContactID) VALUES (1, 1)"));
    ASSERT_TRUE(StartOnGroups());
    ASSERT_EQ(Ticked(), QStringList{QStringLiteral("Ann")});
    // Only the apostrophe survives among the marks. The '^', '|' and "--" are dropped, so the name
    // is stored as "O'Neil Team".
    Type("txtGroupName", QStringLiteral("O'Neil ^Team|--"));
    Click("btnAddGroup");
    EXPECT_EQ(Rows("phonebook", QStringLiteral("SELECT GroupName FROM Groups ORDER BY ID")),
              (QList<QStringList>{{QStringLiteral("Team")}, {QStringLiteral("O'Neil Team")}}));
    EXPECT_EQ(Shown(groups()), (QStringList{QStringLiteral("O'Neil Team"), QStringLiteral("Team")}));
    // After an add nothing is highlighted and every tick is cleared, so the next tick has no group
    // and is taken back.
    EXPECT_EQ(HighlightedRow(groups()), -1);
    EXPECT_TRUE(tab()->selectedGroupID.isEmpty());
    EXPECT_EQ(Ticked(), None);
    ClickBox(members(), Member("Ben"));
    EXPECT_EQ(Ticked(), None);
    EXPECT_EQ(Links().size(), 1);
    // Edit and Delete wait for a pick.
    Click("btnEditGroup");
    Click("btnDeleteGroup");
    EXPECT_EQ(Shown(groups()).size(), 2);
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

TEST_F(Groups, WithoutGroupsEveryTickIsTakenBackAndTheNameStays)
{
    ASSERT_TRUE(Start());
    // The name is set before the tab is first shown. With no groups to load, entering the tab
    // keeps it.
    Find<QLineEdit>("txtGroupName")->setText(QStringLiteral("typed"));
    QTest::mouseClick(Find<QWidget>("optTab(2)"), Qt::LeftButton);
    EXPECT_EQ(Text("txtGroupName"), QStringLiteral("typed"));
    EXPECT_EQ(members()->topLevelItemCount(), 3);
    ClickBox(members(), Member("Cem"));
    EXPECT_EQ(Ticked(), None);
    EXPECT_TRUE(Links().isEmpty());
}

TEST_F(Groups, EditRenamesAndReloadsTheGroup)
{
    Exec("phonebook", QStringLiteral("INSERT INTO Groups (GroupName) VALUES ('Alpha'), ('Beta')"));
    Exec("phonebook", QStringLiteral("INSERT INTO ContactGroupLink (GroupID, ContactID) VALUES (1, 2)"));
    ASSERT_TRUE(StartOnGroups());
    // The apostrophe has to reach the database unchanged.
    Type("txtGroupName", QStringLiteral("Zed's"));
    Click("btnEditGroup");
    EXPECT_EQ(Value("phonebook", QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 1")), QStringLiteral("Zed's"));
    // The rename sorts Zed's after Beta. The highlight and the id follow the group to row 1, and
    // its tick on Ben stays.
    EXPECT_EQ(Shown(groups()), (QStringList{QStringLiteral("Beta"), QStringLiteral("Zed's")}));
    EXPECT_EQ(HighlightedRow(groups()), 1);
    EXPECT_EQ(tab()->selectedGroupID, QStringLiteral("1"));
    EXPECT_EQ(Ticked(), QStringList{QStringLiteral("Ben")});
    // A name of "--" alone is no name.
    Type("txtGroupName", QStringLiteral("--"));
    Click("btnEditGroup");
    Click("btnAddGroup");
    // Neither Edit nor Add accepted "--": the name is still Zed's and there are still two groups.
    EXPECT_EQ(Value("phonebook", QStringLiteral("SELECT COUNT(*) FROM Groups WHERE GroupName = 'Zed''s'")), QStringLiteral("1"));
    EXPECT_EQ(Shown(groups()).size(), 2);
}

TEST_F(Groups, DeleteAsksByNameAndTakesTheGroupsLinksWithIt)
{
    // The first name has spaces around it, and the question below shows it trimmed.
    Exec("phonebook", QStringLiteral("INSERT INTO Groups (GroupName) VALUES ('  Team  '), ('Zoo')"));
    Exec("phonebook", QStringLiteral("INSERT INTO ContactGroupLink (GroupID, ContactID) VALUES (1, 1), (1, 2), (2, 1)"));
    ASSERT_TRUE(StartOnGroups());
    ASSERT_EQ(tab()->selectedGroupID, QStringLiteral("1"));
    // The queued No answers the first question, so nothing is deleted.
    boxes.answers << QMessageBox::No;
    Click("btnDeleteGroup");
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Do you want to delete Team?"));
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Question"));
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Question);
    EXPECT_EQ(Links().size(), 3);

    // A second click, with no No queued, deletes group 1 and its two links, keeping link (2, 1) of
    // group Zoo.
    Click("btnDeleteGroup");
    EXPECT_EQ(Rows("phonebook", QStringLiteral("SELECT GroupName FROM Groups")), QList<QStringList>{{QStringLiteral("Zoo")}});
    EXPECT_EQ(Links(), (QList<QStringList>{{QStringLiteral("2"), QStringLiteral("1")}}));
    EXPECT_EQ(HighlightedRow(groups()), -1);
    EXPECT_TRUE(Text("txtGroupName").isEmpty());
    EXPECT_EQ(Ticked(), None);
}

TEST_F(Groups, StartUpRemovesOnlyLinksWhoseContactOrGroupIsGone)
{
    Exec("phonebook", QStringLiteral("INSERT INTO Groups (GroupName) VALUES ('Team'), ('Gone')"));
    Exec("phonebook", QStringLiteral("DELETE FROM Groups WHERE ID = 2"));
    // Two links are orphaned: (1, 9) has no contact 9, and (2, 1) points at the group deleted just
    // before.
    Exec("phonebook", QStringLiteral("INSERT INTO ContactGroupLink (GroupID, ContactID) VALUES (1, 1), (1, 9), (2, 1), (1, 3)"));
    const QString log = ErrorLogPath();
    // The log is removed first, so the check below sees only what this start writes.
    QFile::remove(log);
    ASSERT_TRUE(Start());
    EXPECT_EQ(Links(), (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("1")}, {QStringLiteral("1"), QStringLiteral("3")}}));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Start-up reports the two removed links in the log and shows no box.
    EXPECT_TRUE(file.readAll().contains("Removed 2 group membership(s)"));
    EXPECT_TRUE(boxes.boxes.isEmpty());
    file.close();
    QFile::remove(log);
}

TEST_F(Groups, ATickThatCannotBeWrittenIsReportedAndTakenBack)
{
    Exec("phonebook", QStringLiteral("INSERT INTO Groups (GroupName) VALUES ('Team')"));
    ASSERT_TRUE(StartOnGroups());
    const QString path = folder.filePath(QStringLiteral("db/phonebook.db"));
    // Moving the database file away makes the tick's write fail. It is put back right after the
    // click, before the checks read the links.
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".away")));
    ClickBox(members(), Member("Ben"));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".away"), path));
    EXPECT_EQ(ErrorBoxes(), 1);
    // The error box names the handler that failed to write, and the tick is taken back.
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("lsvGroupPhonenumbers_ItemCheck")));
    EXPECT_EQ(Ticked(), None);
    EXPECT_TRUE(Links().isEmpty());
}

// The administrator ticks members by name: first and last names keep room
// for ten characters each, and the company and the number share the rest.
// A text that is cut shows whole in a tool tip, a whole one shows none.
TEST_F(Groups, TheMembersShowTenCharactersOfEachNameAndCutTextsInATip)
{
    const QString first = S(u"Gülizar Şükriye");
    const QString last = S(u"Çağlayangil-Küçükosmanoğlu");
    const QString company = S(u"Güneydoğu Anadolu Tekstil Sanayi");
    const QString number = S(u"+90 (532) 123-45-678");
    Exec("phonebook", S(u"INSERT INTO Contact (FirstName, LastName, Company, Phonenumber) VALUES "
                        "('%1', '%2', '%3', '%4'), ('Ali', 'Su', 'Öz', '0532'), "
                        "('Abdülkadir', 'Kılıçaslan', '', '+9053212345678901234')")
                          .arg(first, last, company, number));
    // Runs in both languages, since the column widths must hold for either set of labels.
    // SCOPED_TRACE marks failures with the language.
    for (const char *language : {"tr", "en"}) {
        SCOPED_TRACE(language);
        WriteConsoleSettings(QByteArray("Language=") + language + '\n');
        ASSERT_TRUE(StartOnGroups());
        const auto row = [this](const QString &firstName) {
            // indexOfTopLevelItem gives -1 when findItems found nothing, which the assertion below
            // catches.
            return members()->indexOfTopLevelItem(members()->findItems(firstName, Qt::MatchExactly, 0).value(0));
        };
        const int longNames = row(first);
        const int ali = row(S(u"Ali"));
        const int tenLetters = row(S(u"Abdülkadir"));
        ASSERT_TRUE(longNames >= 0 && ali >= 0 && tenLetters >= 0);
        EXPECT_EQ(members()->horizontalScrollBar()->maximum(), 0);
        // The ten-letter first name and the ten-letter last name of that row fit exactly, so they
        // get no tip.
        EXPECT_EQ(ToolTipOver(members(), tenLetters, 0), QString());
        EXPECT_EQ(ToolTipOver(members(), tenLetters, 1), QString());
        EXPECT_EQ(ToolTipOver(members(), longNames, 0), first);
        EXPECT_EQ(ToolTipOver(members(), longNames, 1), last);
        EXPECT_EQ(ToolTipOver(members(), longNames, 2), company);
        // The long number is cut in the members list and gets a tip, unlike the bulk tab's list,
        // where numbers show whole.
        EXPECT_EQ(ToolTipOver(members(), longNames, 3), number);
        // The short row shows whole in all four columns, so none of them has a tip.
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(ToolTipOver(members(), ali, column), QString()) << column;
    }
}
