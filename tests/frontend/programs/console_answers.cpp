// Test program: asks the interactive console questions over its real
// standard input and output and prints what it was answered, so that a test
// can feed it through a pipe. The password is reported by its length only.
//   console_answers ask        a text, a password, a yes/no and a choice
//   console_answers interrupt  one question, interrupted from another thread
// Exit code: 0 when every question was answered, 3 when one was interrupted.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "frontend/console/InputProvider.h"

namespace {

void report(const std::string& line)
{
    std::printf("\n%s\n", line.c_str());
    std::fflush(stdout);
}

int ask(User& user)
{
    char text[64];
    if (!user.askText("Name", text, sizeof(text), "", "nobody", true)) return 3;
    report("text=" + std::string(text));
    char secret[1560];
    if (!user.askText("Password", secret, sizeof(secret), "", "", false)) return 3;
    report("password-length=" + std::to_string(std::strlen(secret)));
    int32_t yes = user.askYesNo("Continue", -1, "no", "yes", false, false);
    if (yes < 0) return 3;
    report("yesno=" + std::to_string(yes));
    GrowableArray<const char*> options;
    GrowableArray<bool> enabled;
    options.append("first");
    options.append("second");
    int32_t choice = user.askChoice("Pick", -1, options, enabled);
    if (choice < 0) return 3;
    report("choice=" + std::to_string(choice));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    User user(false);
    if (argc > 1 && std::strcmp(argv[1], "interrupt") == 0) {
        std::thread handler([&user] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            user.interrupt();
        });
        char text[64];
        bool answered = user.askText("Name", text, sizeof(text), "", "", true);
        handler.join();
        report(answered ? "answered" : "interrupted");
        return answered ? 0 : 3;
    }
    int code = ask(user);
    if (code != 0) report("interrupted");
    return code;
}
