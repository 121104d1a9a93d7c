int wmain(int, char16_t**) { return 0; }
