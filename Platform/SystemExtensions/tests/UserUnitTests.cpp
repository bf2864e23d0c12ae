/*
 * Checks the unit text that userUnitText and execStartCommand build: how paths and values are
 * quoted, which sandbox lines are written, and which values make the text nullopt. describe gives
 * a fixed UserUnitDescription whose program, variables and writable folder all sit under the given
 * folder, so one awkward folder name reaches several kinds of line. The last test writes a unit
 * for each awkward name and has systemd-analyze check it, with XDG_RUNTIME_DIR pointed at a
 * private folder during the run.
 */
#include "Platform/SystemExtensions/UserUnit.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace sysext;
namespace fs = std::filesystem;

namespace {

// Folder names that systemd reads specially: spaces split words, "$" names variables in
// arguments, "%" starts specifiers, quotes and backslashes quote and escape.
const std::vector<std::string> awkwardFolderNames{
    "plain", "with space", "dollar $HOME and ${USER}", "100% %h", "double \"quoted\"", "single 'quoted'",
    "back\\slash \\n", "all of \"$\" '%' \\",
};

// The "%" in the name should appear doubled in Description, and EXAMPLE_EMPTY checks that an empty
// value still gives a line.
UserUnitDescription describe(const fs::path& folder) {
    return {
        .identifier = "co.example.camera",
        .name = "Example camera, 100% virtual",
        .version = "1.2",
        .program = folder / "daemon",
        .environment = {{"EXAMPLE_FOLDER", folder.string()}, {"EXAMPLE_EMPTY", ""}},
        .writableFolders = {folder / "state"},
        .runtimeFolderName = "example",
    };
}

} // namespace

TEST(UserUnitText, QuotesTheProgramAsSystemdReadsIt) {
    // A plain path is only quoted, and "%" is doubled. A path holding a quote or a backslash runs
    // through /bin/sh, with the path passed as $0. There "$" becomes "$$" and a backslash is
    // doubled, so "/home/it's/$x\y" is written as "$$x\\y". A newline gives nullopt, so a path
    // cannot add a line to the unit.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/opt/app/daemon", "\"/opt/app/daemon\""},
        {"/home/a b/daemon", "\"/home/a b/daemon\""},
        // The executable path is taken as it stands: no variables, only specifiers.
        {"/tmp/100%/$HOME", "\"/tmp/100%%/$HOME\""},
        // systemd refuses quotes and backslashes there, so the shell starts such a program; as an
        // argument the path has its variables escaped too.
        {"/home/\"q\"/daemon", "/bin/sh -c 'exec \"$$0\"' \"/home/\\\"q\\\"/daemon\""},
        {"/home/it's/$x\\y", "/bin/sh -c 'exec \"$$0\"' \"/home/it's/$$x\\\\y\""},
        {"/tmp/evil\nExecStartPre=/bin/rm", std::nullopt},
    };
    for (const auto& [path, command] : cases) {
        EXPECT_EQ(execStartCommand(path), command) << path;
    }
}

TEST(UserUnitText, ConfinesTheDaemonToItsOwnFolders) {
    // The space in the folder name makes the ExecStart, Environment and ReadWritePaths lines
    // quoted. The leading "-" tells systemd to skip a folder that does not exist.
    const auto text = userUnitText(describe("/home/user/Applications/Glimsora 2"));
    ASSERT_TRUE(text);
    for (const char* line : {
             "Description=Example camera, 100%% virtual\n",
             "X-SystemExtensionIdentifier=co.example.camera\n",
             "X-SystemExtensionVersion=1.2\n",
             "Type=notify\n",
             "ExecStart=\"/home/user/Applications/Glimsora 2/daemon\"\n",
             "Environment=\"EXAMPLE_FOLDER=/home/user/Applications/Glimsora 2\"\n",
             "Environment=\"EXAMPLE_EMPTY=\"\n",
             "ReadWritePaths=\"-/home/user/Applications/Glimsora 2/state\"\n",
             "RuntimeDirectory=example\n",
             "RuntimeDirectoryPreserve=yes\n",
             "CacheDirectory=co.example.camera\n",
             "Environment=XDG_CACHE_HOME=%C/co.example.camera\n",
             "PrivateUsers=yes\n",
             "NoNewPrivileges=yes\n",
             "PrivateTmp=yes\n",
             "ProtectSystem=strict\n",
             "ProtectHome=read-only\n",
             "CapabilityBoundingSet=\n",
             "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n",
             "RestrictNamespaces=yes\n",
             "RestrictRealtime=yes\n",
             "SystemCallFilter=@system-service\n",
             "SystemCallFilter=~@privileged @resources\n",
             "WantedBy=default.target\n",
         }) {
        EXPECT_NE(text->find(line), std::string::npos) << line << "\nin\n" << *text;
    }
}

// The private /tmp hides the host's: a writable folder there is bound into it.
TEST(UserUnitText, BindsWritableFoldersOfTheTemporaryFolders) {
    // A folder under /tmp or /var/tmp, judged by its text even with "..", becomes a BindPaths
    // line. /tmp itself, and names like /tmpfiles or a nested .../tmp, stay ReadWritePaths.
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/shared", "BindPaths=\"-/tmp/shared\"\n"},
        {"/var/tmp/a/../shared", "BindPaths=\"-/var/tmp/a/../shared\"\n"},
        {"/tmp", "ReadWritePaths=\"-/tmp\"\n"},
        {"/tmpfiles/shared", "ReadWritePaths=\"-/tmpfiles/shared\"\n"},
        {"/home/user/tmp/shared", "ReadWritePaths=\"-/home/user/tmp/shared\"\n"},
    };
    for (const auto& [folder, line] : cases) {
        auto unit = describe("/opt/app");
        unit.writableFolders = {folder};
        const auto text = userUnitText(unit);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(line), std::string::npos) << folder << "\n" << *text;
    }
}

TEST(UserUnitText, WithoutStartVariablesKeepsWhatIdentifiesTheInstallation) {
    auto unit = describe("/opt/app");
    const auto withVariables = userUnitText(unit);
    unit.environment.clear();
    const auto withoutVariables = userUnitText(unit);
    ASSERT_TRUE(withVariables && withoutVariables);
    EXPECT_NE(*withVariables, *withoutVariables);
    // Stripping the start variables from the full text must give exactly the text built without
    // them, while XDG_CACHE_HOME, which the unit sets itself, stays.
    EXPECT_EQ(withoutStartVariables(*withVariables), *withoutVariables);
    EXPECT_NE(withoutVariables->find("Environment=XDG_CACHE_HOME="), std::string::npos) << "the unit's own variable stays";
}

// A line break in a variable, a folder or the version makes the whole text nullopt, not a partly
// written unit.
TEST(UserUnitText, RefusesValuesThatALineCannotCarry) {
    auto unit = describe("/opt/app");
    unit.environment.emplace_back("EXAMPLE", "two\nlines");
    EXPECT_EQ(userUnitText(unit), std::nullopt);
    unit = describe("/opt/app");
    unit.writableFolders.emplace_back("/tmp/a\rb");
    EXPECT_EQ(userUnitText(unit), std::nullopt);
    unit = describe("/opt/app");
    unit.version = "1\n[Service]";
    EXPECT_EQ(userUnitText(unit), std::nullopt);
}

// systemd itself reads the units written for programs in awkward folders: no error, no warning,
// and the program it would run is the one that exists.
TEST(UserUnitVerify, SystemdAcceptsTheUnitsForAwkwardPaths) {
    char pattern[] = "/tmp/glimsora-unit-verify-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "runtime");
    // Owner-only permissions for the runtime folder, which XDG_RUNTIME_DIR points to during the
    // checks; the earlier value is restored afterwards.
    fs::permissions(root / "runtime", fs::perms::owner_all);
    const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> savedRuntimeFolder = runtimeFolder ? std::optional<std::string>(runtimeFolder) : std::nullopt;
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    for (const auto& name : awkwardFolderNames) {
        const fs::path folder = root / name;
        fs::create_directories(folder / "state");
        foundation::writeFileAtomically(folder / "daemon", "#!/bin/sh\n", {.fileMode = 0755});
        const auto text = userUnitText(describe(folder));
        ASSERT_TRUE(text) << name;
        const fs::path unit = folder / "co.example.camera.service";
        foundation::writeFileAtomically(unit, *text);

        // Each unit must pass with a zero exit status and with nothing at all written to standard
        // error, since warnings count as failures too.
        const auto outcome = foundation::runProcessCollectingErrors("systemd-analyze", {"--user", "verify", unit.string()});
        ASSERT_TRUE(outcome) << "systemd-analyze is missing (Debian package systemd)";
        EXPECT_TRUE(outcome->termination.succeeded()) << name << ":\n" << outcome->errorOutput << *text;
        EXPECT_EQ(outcome->errorOutput, "") << name << ":\n" << *text;
    }
    if (savedRuntimeFolder) {
        setenv("XDG_RUNTIME_DIR", savedRuntimeFolder->c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
    fs::remove_all(root);
}
