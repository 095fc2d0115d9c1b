/*
 * Tests of the console's users tab, run through the FormTest helpers. Each test seeds the
 * application database's Users table with AddUser, starts the window, types into and clicks
 * controls found by object name, and then checks four things: the table through Stored, the list
 * through Shown, the form's boxes, and the message boxes collected in boxes.boxes. Questions take
 * their answers from boxes.answers, queued before the click that asks. SetUp fixes the language to
 * English before any test calls Start, so expected texts come from the English language texts.
 */
#include "formtest.h"

#include "tabusers.h"

#include "common/md5.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>

namespace {

// Fixture for the users tab; its helpers act on the window that Start opens, so they are only used
// after Start succeeds.
class Users : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // Written after the base SetUp and before each test's Start, so the window loads English
        // texts.
        WriteConsoleSettings("Language=en\n");
    }

    // Inserts a user with bound parameters and stores common::PasswordDigest of the password, so
    // tests compare stored digests with the same function. Passing QVariant() for a flag or the
    // last name stores Null, as the second test does for ann.
    void AddUser(const char *name, const char *password, const char *first, const QVariant &last = QString(),
                 const QVariant &moderator = 0, const QVariant &manual = 0) const
    {
        Exec("application",
             QStringLiteral("INSERT INTO Users (UserName, UserPassword, FirstName, LastName, ModeratorAccess, ManualNumberPermission) "
                            "VALUES (?, ?, ?, ?, ?, ?)"),
             {QString::fromUtf8(name), common::PasswordDigest(QString::fromUtf8(password)), QString::fromUtf8(first), last,
              moderator, manual});
    }

    // Rows come back as strings ordered by ID, so index 0 is the first user added and flags
    // compare as "0" or "1".
    QList<QStringList> Stored() const
    {
        return Rows("application", QStringLiteral("SELECT UserName, UserPassword, FirstName, LastName, ModeratorAccess, "
                                                  "ManualNumberPermission FROM Users ORDER BY ID"));
    }

    // The tab's selectedUserID holds the picked user's ID as text and is empty when no user is
    // picked.
    UsersTab *tab() const { return window->users; }
    QListWidget *list() const { return Find<QListWidget>("lstUsers"); }

    // Clicks the check box on its square.
    void Tick(const char *name) const
    {
        auto *box = Find<QCheckBox>(name);
        // x = 8 lands on the indicator square, and y is half the box's height.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    // Type replaces a box's text rather than appending: after 40 'p's, typing "abc" shows three
    // stars.
    void Fill(const char *name, const QString &password, const char *first, const char *last) const
    {
        Type("txtUserName", QString::fromUtf8(name));
        Type("txtUserPassword", password);
        Type("txtUserFirstName", QString::fromUtf8(first));
        Type("txtUserLastName", QString::fromUtf8(last));
    }
};

} // namespace

TEST_F(Users, StartOnAnEmptyTableLeavesTheFormEmpty)
{
    // On an empty table nothing is loaded, so no box may appear either.
    ASSERT_TRUE(Start());
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(tab()->selectedUserID.isEmpty());
    EXPECT_TRUE(Text("txtUserName").isEmpty());
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

TEST_F(Users, StartListsUsersByNameUnsortedByTheBoxAndLoadsTheFirst)
{
    // IDs follow insertion: zed 1, ann 2, longusername1 3. The list rows map to IDs 2, 3 and 1,
    // which the checks below trace.
    AddUser("zed", "pw", "Zeynep", QStringLiteral("Çelik"));
    AddUser("ann", "pw", "Ann", QVariant(), 2, QVariant());
    AddUser("longusername1", "pw", "Bora", QStringLiteral("Kaya"), 1, 1);
    ASSERT_TRUE(Start());
    // A Null last name makes the whole row text Null, which shows as "".
    EXPECT_EQ(Shown(list()), (QStringList{QString(), QStringLiteral("Bora Kaya"), QStringLiteral("Zeynep Çelik")}));
    EXPECT_FALSE(list()->isSortingEnabled());
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(tab()->selectedUserID, QStringLiteral("2"));
    EXPECT_EQ(Text("txtUserName"), QStringLiteral("ann"));
    EXPECT_TRUE(Text("txtUserLastName").isEmpty());
    // 2 grants moderator access in the form; a Null grants nothing.
    EXPECT_TRUE(Find<QCheckBox>("chkUserModeratorAccess")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkUserManualNumberPermission")->isChecked());

    // The keyboard picks a row as the mouse does; a stored name longer than
    // the box's limit is shown whole.
    list()->setFocus();
    // Down moves from row 0 (ID 2) to row 1 (ID 3).
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(tab()->selectedUserID, QStringLiteral("3"));
    EXPECT_EQ(Text("txtUserName"), QStringLiteral("longusername1"));
    // Loading a user never fills the password box; only its digest is stored.
    EXPECT_TRUE(Text("txtUserPassword").isEmpty());
    EXPECT_TRUE(Find<QCheckBox>("chkUserManualNumberPermission")->isChecked());
    // Row 2 is Zeynep, ID 1.
    ClickRow(list(), 2);
    EXPECT_EQ(tab()->selectedUserID, QStringLiteral("1"));
    EXPECT_EQ(Text("txtUserLastName"), QStringLiteral("Çelik"));
}

TEST_F(Users, TheBoxesKeepTheirLimitsAndThePasswordShowsStars)
{
    ASSERT_TRUE(Start());
    // A 12-letter name is cut to 10 ("abcdefghij") and 40 password characters are cut to 32.
    Fill("abcdefghijkl", QString(40, QLatin1Char('p')), "", "");
    EXPECT_EQ(Text("txtUserName"), QStringLiteral("abcdefghij"));
    EXPECT_EQ(Text("txtUserPassword").size(), 32);
    Type("txtUserFirstName", QString(40, QLatin1Char('f')));
    EXPECT_EQ(Text("txtUserFirstName").size(), 32);
    Type("txtUserPassword", QStringLiteral("abc"));
    EXPECT_EQ(Find<QLineEdit>("txtUserPassword")->displayText(), QStringLiteral("***"));
}

TEST_F(Users, AddStoresTheTypedValuesAndTheDigestOfThePasswordAsTyped)
{
    ASSERT_TRUE(Start());
    // The client digests the password exactly as typed, so must the console.
    const QString password = QStringLiteral(" it's--x ");
    // The spaces, the quote and "--" in the password are kept, while "--" is dropped from the
    // first name when stored ("AnneMarie") and the quote in O'Neil is kept.
    Fill("bob", password, "Anne--Marie", "O'Neil");
    Tick("chkUserModeratorAccess");
    Click("btnAddUser");
    ASSERT_EQ(Stored().size(), 1);
    EXPECT_EQ(Stored()[0], (QStringList{QStringLiteral("bob"), common::PasswordDigest(password), QStringLiteral("AnneMarie"),
                                        QStringLiteral("O'Neil"), QStringLiteral("1"), QStringLiteral("0")}));
    EXPECT_EQ(Shown(list()), QStringList{QStringLiteral("AnneMarie O'Neil")});
    // Nothing highlighted, the form as typed: Edit and Delete wait for a pick.
    EXPECT_EQ(HighlightedRow(list()), -1);
    EXPECT_TRUE(tab()->selectedUserID.isEmpty());
    EXPECT_EQ(Text("txtUserFirstName"), QStringLiteral("Anne--Marie"));
    Type("txtUserFirstName", QStringLiteral("Changed"));
    // With no user picked, Edit writes nothing, so the stored first name stays "AnneMarie".
    Click("btnEditUser");
    EXPECT_EQ(Stored()[0][2], QStringLiteral("AnneMarie"));
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

TEST_F(Users, AddWithoutARequiredFieldDoesNothing)
{
    ASSERT_TRUE(Start());
    const struct {
        const char *name;
        const char *password;
        const char *first;
    } cases[] = {{"", "pw", "Ann"}, {"ann", "", "Ann"}, {"ann", "   ", "Ann"}, {"ann", "pw", ""}};
    for (const auto &c : cases) {
        // Fill replaces every box on each pass, so one case's values never carry into the next.
        Fill(c.name, QString::fromLatin1(c.password), c.first, "Lee");
        Click("btnAddUser");
        EXPECT_TRUE(Stored().isEmpty()) << c.name << "/" << c.password << "/" << c.first;
    }
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

TEST_F(Users, ANameThatAnotherUserHasIsRefusedWhateverItsCase)
{
    AddUser("Bob", "old", "Bob");
    ASSERT_TRUE(Start());
    // Start loads the first user, so the form is cleared before Add.
    Click("btnClearFormUser");
    Fill("bob", QStringLiteral("new"), "Robert", "");
    // "bob" matches the stored "Bob" regardless of case and gets the warning.
    Click("btnAddUser");
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.boxes[0].text, common::LanguageText(QStringLiteral("user_name_already_exists")));
    EXPECT_FALSE(boxes.boxes[0].text.isEmpty());
    EXPECT_EQ(Stored().size(), 1);

    // Pressing Add twice adds one user.
    Type("txtUserName", QStringLiteral("rob"));
    Click("btnAddUser");
    // The first click stores "rob"; the second finds "rob" taken and warns. That makes two rows
    // and two boxes, the earlier "bob" warning plus this one.
    Click("btnAddUser");
    EXPECT_EQ(Stored().size(), 2);
    EXPECT_EQ(boxes.boxes.size(), 2);
}

TEST_F(Users, EditRefusesOnlyANewNameThatIsTaken)
{
    // Two rows that already share a name, and a third user.
    AddUser("dup", "a", "Ann");
    AddUser("dup", "b", "Ben");
    AddUser("cem", "c", "Cem");
    ASSERT_TRUE(Start());
    // Row 0 is Ann, ID 1.
    ClickRow(list(), 0);
    ASSERT_EQ(tab()->selectedUserID, QStringLiteral("1"));

    // Keeping the shared name (in any case) mends the row.
    Type("txtUserName", QStringLiteral("DUP"));
    Type("txtUserLastName", QStringLiteral("Lee"));
    Click("btnEditUser");
    EXPECT_TRUE(boxes.boxes.isEmpty());
    EXPECT_EQ(Stored()[0].mid(2, 2), (QStringList{QStringLiteral("Ann"), QStringLiteral("Lee")}));
    EXPECT_EQ(Stored()[0][0], QStringLiteral("DUP"));

    // "Cem" belongs to user 3, so it is refused and the stored name stays "DUP".
    Type("txtUserName", QStringLiteral("Cem"));
    Click("btnEditUser");
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text, common::LanguageText(QStringLiteral("user_name_already_exists")));
    EXPECT_EQ(Stored()[0][0], QStringLiteral("DUP"));

    // "ann" is only a first name elsewhere, so it is accepted without a new box.
    Type("txtUserName", QStringLiteral("ann"));
    Click("btnEditUser");
    EXPECT_EQ(Stored()[0][0], QStringLiteral("ann"));
    EXPECT_EQ(boxes.boxes.size(), 1);
}

TEST_F(Users, EditKeepsThePasswordUnlessOneIsTypedAndReloadsTheUser)
{
    // The moderator flag is stored as 5, a value other than 0.
    AddUser("bob", "old", "Bob", QStringLiteral("Lee"), 5, 1);
    ASSERT_TRUE(Start());
    const QString oldDigest = Stored()[0][1];
    // Both an empty password and a blank one leave the digest untouched.
    for (const QString &password : {QString(), QStringLiteral("   ")}) {
        Type("txtUserPassword", password);
        Click("btnEditUser");
        EXPECT_EQ(Stored()[0][1], oldDigest);
    }
    // A flag other than 0 shows ticked and is written back as 1.
    EXPECT_EQ(Stored()[0][4], QStringLiteral("1"));

    Type("txtUserFirstName", QStringLiteral("Robert"));
    Type("txtUserPassword", QStringLiteral("n'e--w"));
    // The manual flag was 1 and shows ticked, so this click unticks it and 0 is stored.
    Tick("chkUserManualNumberPermission");
    Click("btnEditUser");
    EXPECT_EQ(Stored()[0], (QStringList{QStringLiteral("bob"), common::PasswordDigest(QStringLiteral("n'e--w")),
                                        QStringLiteral("Robert"), QStringLiteral("Lee"), QStringLiteral("1"), QStringLiteral("0")}));
    // The edited user is highlighted again and reloaded, password box empty.
    EXPECT_EQ(tab()->selectedUserID, QStringLiteral("1"));
    EXPECT_EQ(HighlightedRow(list()), 0);
    EXPECT_EQ(Shown(list()), QStringList{QStringLiteral("Robert Lee")});
    EXPECT_TRUE(Text("txtUserPassword").isEmpty());
}

TEST_F(Users, DeleteAsksByNameAndNoChangesNothing)
{
    AddUser("bob", "pw", "Bob", QStringLiteral("Lee"));
    AddUser("cem", "pw", "Cem", QStringLiteral(""));
    ASSERT_TRUE(Start());
    // The queued No answers the first question only.
    boxes.answers << QMessageBox::No;
    Click("btnDeleteUser");
    ASSERT_EQ(boxes.boxes.size(), 1);
    // The question names the user by first and last name, not by user name.
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Do you want to delete Bob Lee?"));
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Question"));
    EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Question);
    EXPECT_EQ(Stored().size(), 2);
    EXPECT_EQ(Text("txtUserName"), QStringLiteral("bob"));

    // With no No queued, this question lets the delete go through and bob is removed.
    Click("btnDeleteUser");
    EXPECT_EQ(Rows("application", QStringLiteral("SELECT UserName FROM Users")), QList<QStringList>{{QStringLiteral("cem")}});
    // cem's empty last name shows as "Cem" alone.
    EXPECT_EQ(Shown(list()), QStringList{QStringLiteral("Cem")});
    EXPECT_TRUE(tab()->selectedUserID.isEmpty());
    EXPECT_TRUE(Text("txtUserName").isEmpty());
    EXPECT_EQ(HighlightedRow(list()), -1);
    // Nothing selected: Delete does nothing.
    Click("btnDeleteUser");
    // After the delete nothing is picked, so this third click asks no question and the count stays
    // 2.
    EXPECT_EQ(boxes.boxes.size(), 2);
}

TEST_F(Users, ClearEmptiesTheFormAndTheHighlight)
{
    AddUser("bob", "pw", "Bob", QStringLiteral("Lee"), 1, 1);
    ASSERT_TRUE(Start());
    Type("txtUserPassword", QStringLiteral("x"));
    // Clearing also drops the password that was typed.
    Click("btnClearFormUser");
    for (const char *box : {"txtUserName", "txtUserPassword", "txtUserFirstName", "txtUserLastName"})
        EXPECT_TRUE(Text(box).isEmpty()) << box;
    EXPECT_FALSE(Find<QCheckBox>("chkUserModeratorAccess")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkUserManualNumberPermission")->isChecked());
    EXPECT_EQ(HighlightedRow(list()), -1);
    EXPECT_TRUE(tab()->selectedUserID.isEmpty());
    // After clearing, picking a row loads it as usual.
    ClickRow(list(), 0);
    EXPECT_EQ(Text("txtUserName"), QStringLiteral("bob"));
}

TEST_F(Users, TheNameBoxTakesOnlyEnglishLettersAndDigitsFromTheKeyboard)
{
    ASSERT_TRUE(Start());
    auto *name = Find<QLineEdit>("txtUserName");
    name->setFocus();
    // Characters are sent as key text without key codes. Space, '_', 'ç', '-' and 'ı' are dropped,
    // leaving "abc1Z".
    for (const QChar c : QStringLiteral("ab c_ç-1ıZ"))
        QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
    EXPECT_EQ(Text("txtUserName"), QStringLiteral("abc1Z"));
    // Backspace still works in the filtered box.
    QTest::keyClick(Find<QLineEdit>("txtUserName"), Qt::Key_Backspace);
    EXPECT_EQ(Text("txtUserName"), QStringLiteral("abc1"));
}

TEST_F(Users, APastedBadNameIsRefusedOnLeavingTheBoxAndByAddAndEdit)
{
    AddUser("bob", "pw", "Bob");
    ASSERT_TRUE(Start());
    // Focus changes are awaited only once the window is active.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *name = Find<QLineEdit>("txtUserName");
    name->setFocus();
    name->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("bo b"));
    // A paste gets past the key filter, which is why the check on leaving the box is needed.
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(name->text(), QStringLiteral("bo b"));

    // Moving on to another field warns once and keeps the focus in the box.
    QTest::mouseClick(Find<QLineEdit>("txtUserFirstName"), Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text, common::LanguageText(QStringLiteral("use_only_english_characters_and_no_space")));
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Warning);
    // Focus comes back to the name box, and waiting gives no second warning.
    EXPECT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 5000));
    EXPECT_EQ(boxes.boxes.size(), 1);

    // Add and Edit check the name themselves; nothing is written.
    Find<QLineEdit>("txtUserPassword")->setText(QStringLiteral("pw"));
    // Edit and Add each warn once more, making 3 boxes, and write nothing.
    Click("btnEditUser");
    name->setText(QStringLiteral("ann!"));
    Click("btnAddUser");
    EXPECT_EQ(boxes.boxes.size(), 3);
    EXPECT_EQ(Rows("application", QStringLiteral("SELECT UserName FROM Users")), QList<QStringList>{{QStringLiteral("bob")}});

    // Minimizing or choosing another tab does not ask.
    name->setFocus();
    // Esc minimizes without the name check.
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_TRUE(window->isMinimized());
    window->showNormal();
    name->setFocus();
    QTest::mouseClick(Find<QWidget>("optTab(1)"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.boxes.size(), 3);
    // The tab switch goes through with no warning, and the users page is hidden.
    EXPECT_FALSE(Find<QWidget>("frmTabs(0)")->isVisible());
}

TEST_F(Users, AFailedEditIsReportedAndChangesNothing)
{
    AddUser("bob", "old", "Bob", QStringLiteral("Lee"));
    ASSERT_TRUE(Start());
    Type("txtUserFirstName", QStringLiteral("Robert"));
    Type("txtUserPassword", QStringLiteral("new"));
    // Another writer holds the database past the busy time-out.
    const QString holder = QStringLiteral("test.holder");
    // A second connection to the same file takes the write lock, so the console's update waits
    // past its busy time-out and fails.
    QSqlDatabase other = OpenDatabaseFile(holder, folder.filePath(QStringLiteral("db/application.db")));
    RunStatement(other, QStringLiteral("BEGIN IMMEDIATE"));
    Click("btnEditUser");
    // The lock is released and the connection closed before the checks read the table.
    RunStatement(other, QStringLiteral("ROLLBACK"));
    CloseDatabaseFile(other, holder);

    EXPECT_EQ(ErrorBoxes(), 1);
    // The error text names the click handler that failed.
    EXPECT_TRUE(BoxesTitled(QStringLiteral("Error"))[0].text.contains(QStringLiteral("btnEditUser_Click")));
    EXPECT_EQ(Stored()[0], (QStringList{QStringLiteral("bob"), common::PasswordDigest(QStringLiteral("old")), QStringLiteral("Bob"),
                                        QStringLiteral("Lee"), QStringLiteral("0"), QStringLiteral("0")}));
    // The form keeps what was typed, on the same user: Edit works again.
    EXPECT_EQ(Text("txtUserFirstName"), QStringLiteral("Robert"));
    EXPECT_EQ(tab()->selectedUserID, QStringLiteral("1"));
    EXPECT_EQ(HighlightedRow(list()), 0);
    // With the lock gone, the same form and selection now store the typed password and name.
    Click("btnEditUser");
    EXPECT_EQ(Stored()[0][1], common::PasswordDigest(QStringLiteral("new")));
    EXPECT_EQ(Stored()[0][2], QStringLiteral("Robert"));
}

TEST_F(Users, ABadNameInTheBoxDoesNotHoldUpQuitting)
{
    ASSERT_TRUE(Start());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *name = Find<QLineEdit>("txtUserName");
    name->setFocus();
    // setText places the bad name without any focus-out check.
    name->setText(QStringLiteral("bad name"));
    Click("btnQuit");
    QCoreApplication::processEvents();
    // The window closes with no warning box.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(boxes.boxes.isEmpty());
}
