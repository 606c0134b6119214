// Compiles the precompiled headers that every test and benchmark executable reuses
// (see OSTREL_PCH_FROM in tests/CMakeLists.txt); it is never run.
int main() {
    return 0;
}
