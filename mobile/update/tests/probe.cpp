// A program file for the version tests; what it does does not matter, only what the build put in it.
int main() {
    return 0;
}
