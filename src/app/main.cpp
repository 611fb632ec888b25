// Mapsmith: program entry.
#include "app/startup/Startup.h"

int main(int argc, char** argv) { return Startup::Run(argc, argv); }
