// Stands in for libcurl under its name without any of its functions, so that a test runs the
// program where its HTTP library can't be loaded.
extern "C" int quorlinNotLibcurl() {
    return 0;
}
