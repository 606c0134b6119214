// Compiles the precompiled headers that every server test reuses (see server/tests/CMakeLists.txt);
// it is never run.
int main() {
    return 0;
}
