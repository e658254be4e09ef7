// Qt WebEngine's own start-up frees an object through a base without a
// virtual destructor, and its caches live until the process ends; neither
// is ours.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libQt6WebEngineCore.so\n";
}
