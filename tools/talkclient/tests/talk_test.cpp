// talvinor-talk against the installed service on the simulated modem.
#include "programfolder.h"

#include <gtest/gtest.h>

namespace {

const QString Talk = QStringLiteral("talvinor-talk");

TEST(TalkClient, ARefusedLoginSaysWhyWithoutANetworkFault)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    // Creates user ann with password "right" in the folder's db before the service starts; a
    // nonzero exit stops the test and prints the tool's error output.
    const auto added = folder.run(QStringLiteral("talvinor-adduser"),
                                  {QStringLiteral("--db"), folder.filePath(QStringLiteral("db")), QStringLiteral("--user"),
                                   QStringLiteral("ann"), QStringLiteral("--password"), QStringLiteral("right")});
    ASSERT_EQ(added.exitCode, 0) << added.err.constData();
    ServiceOnModem system(folder);
    ASSERT_TRUE(system.start({{QStringLiteral("sms_check_interval"), QStringLiteral("60")}}));

    // Runs the client against the service's current port as ann with the given password and a
    // timeout of 20, so both attempts below differ only in password.
    const auto talk = [&](const char *password) {
        return folder.run(Talk, {QStringLiteral("--port"), QString::number(system.port()), QStringLiteral("--user"),
                                 QStringLiteral("ann"), QStringLiteral("--password"), QLatin1String(password),
                                 QStringLiteral("--timeout"), QStringLiteral("20")});
    };
    // A wrong password must end with exit code 2 and the refusal explanation, and must not be
    // reported as a connection failure.
    const auto refused = talk("wrong");
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.out.contains("\nlogin refused: the service closed the connection (wrong user name or password, "
                                     "or this address is blocked for 10 minutes)\n"))
        << refused.out.constData();
    EXPECT_FALSE(refused.out.contains("connection failed")) << refused.out.constData();

    // Runs after the refusal from the same address, so this expects one refused login not to block
    // the next correct one.
    const auto accepted = talk("right");
    EXPECT_EQ(accepted.exitCode, 0) << accepted.out.constData();
    EXPECT_TRUE(accepted.out.contains("login reply: accepted")) << accepted.out.constData();
    EXPECT_TRUE(system.stop());
}

TEST(TalkClient, HelpShowsASendAndASearchLineWithAnExampleEach)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    const auto help = folder.run(Talk, {QStringLiteral("--help")});
    ASSERT_EQ(help.exitCode, 0);
    // Each fragment must appear in the help text; a missing one is printed along with the whole
    // output.
    for (const char *text : {"numbers^entries^text", "--send '+905559990000^1|0|1|1^", "kind 0 a contact, 1 a group",
                             "ID^kind^first name or group name^last name^company^number", "1^0^Ann^Smith^Acme^+905551110001",
                             "1^1^Annual meeting^^^"})
        EXPECT_TRUE(help.out.contains(text)) << text << "\n" << help.out.constData();
}

} // namespace
