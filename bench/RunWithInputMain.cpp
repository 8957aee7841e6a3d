// run-with-input FILE PROGRAM [ARGUMENT…]: runs PROGRAM with FILE as its standard input, in the
// same process. hyperfine (as Debian ships it) gives its commands no standard input, and going
// through a shell instead adds a shell's start-up whose correction is noisier than what is measured;
// this adds one small static program's start-up to every command alike.

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        return 64;
    }
    const int input = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (input < 0 || dup2(input, STDIN_FILENO) < 0) {
        return 66;
    }
    execv(argv[2], argv + 2);
    return 127;
}
