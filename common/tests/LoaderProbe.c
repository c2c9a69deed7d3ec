/* A library for the loader's tests: two operations to bind. */
int probe_answer(void)
{
    return 42;
}

const char* probe_name(void)
{
    return "probe";
}
