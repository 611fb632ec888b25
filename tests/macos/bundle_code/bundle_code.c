/* The code of the test bundle: data the bundle exports by name. */
int MapsmithBundleAnswer = 42;
const char* MapsmithBundleGreeting = "from the bundle";
