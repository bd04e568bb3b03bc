// Lantern Notes, the sample product's program. It prints its name and
// version; with "--check FILE" it also prints the settings file that the
// installation wrote (the access code masked) and ends with 0 when the file
// is there, 2 when not.
#include <cstdio>
#include <cstring>

namespace {

const char* const Version = "1.0";

int check(const char* path)
{
    FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::fputs("lantern: settings file missing: ", stderr);
        std::fputs(path, stderr);
        std::fputs("\n", stderr);
        return 2;
    }
    const char* const secret = "access=";
    char line[1024];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::strncmp(line, secret, std::strlen(secret)) == 0 && line[std::strlen(secret)] != '\n' &&
            line[std::strlen(secret)] != 0) {
            std::fputs(secret, stdout);
            std::fputs("***\n", stdout);
        } else {
            std::fputs(line, stdout);
        }
    }
    std::fclose(in);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::printf("Lantern Notes %s\n", Version);
    if (argc >= 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);
    return 0;
}
