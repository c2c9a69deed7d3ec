// A library under the vendor library's name that lacks its entry point.
extern "C" __attribute__((visibility("default"))) int SomethingElse(void)
{
    return 0;
}
