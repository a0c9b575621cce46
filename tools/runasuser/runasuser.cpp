// runasuser USER COMMAND-LINE
//
// Runs one command line through /bin/sh as the given user, so that the command
// sees that user's files and settings (VirtualBox keeps each user's machines in
// the user's home). Run as root it really becomes the user: supplementary
// groups, group and user id, and the user's HOME, USER, LOGNAME and SHELL, in
// the user's home folder. Anyone else may only name themselves. The command's
// standard output is passed through unchanged.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "runasuser: %s\n", message.c_str());
    std::exit(status);
}

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Drops every root privilege for good, or stops the program.
void becomeUser(const passwd& user) {
    if (initgroups(user.pw_name, user.pw_gid) != 0)
        fail(systemError("cannot set the supplementary groups"));
    if (setgid(user.pw_gid) != 0)
        fail(systemError("cannot set the group id"));
    if (setuid(user.pw_uid) != 0)
        fail(systemError("cannot set the user id"));
    if (getuid() != user.pw_uid || geteuid() != user.pw_uid || getgid() != user.pw_gid ||
        getegid() != user.pw_gid)
        fail("the user and group ids did not take effect");
    if (user.pw_uid != 0 && setuid(0) == 0)
        fail("root privileges could not be given up");
}

void setUserEnvironment(const passwd& user) {
    const char* shell = user.pw_shell && *user.pw_shell ? user.pw_shell : "/bin/sh";
    if (setenv("HOME", user.pw_dir, 1) != 0 || setenv("USER", user.pw_name, 1) != 0 ||
        setenv("LOGNAME", user.pw_name, 1) != 0 || setenv("SHELL", shell, 1) != 0)
        fail(systemError("cannot set the environment"));
    if (chdir(user.pw_dir) != 0 && chdir("/") != 0)
        fail(systemError("cannot change to the home folder"));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3)
        fail("usage: runasuser USER COMMAND-LINE (exactly two arguments)", 2);
    const char* name = argv[1];
    const char* command = argv[2];

    errno = 0;
    const passwd* entry = *name ? getpwnam(name) : nullptr;
    if (!entry)
        fail(std::string("unknown user: ") + name);
    // Later look-ups may reuse getpwnam's storage; keep our own copy.
    const std::string userName = entry->pw_name, home = entry->pw_dir, shell = entry->pw_shell;
    passwd user = *entry;
    user.pw_name = const_cast<char*>(userName.c_str());
    user.pw_dir = const_cast<char*>(home.c_str());
    user.pw_shell = const_cast<char*>(shell.c_str());

    if (geteuid() == 0)
        becomeUser(user);
    else if (getuid() != user.pw_uid || geteuid() != user.pw_uid)
        fail(std::string("only root can run commands as another user (") + userName + ")");

    setUserEnvironment(user);
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    fail(systemError("cannot start /bin/sh"), 127);
}
