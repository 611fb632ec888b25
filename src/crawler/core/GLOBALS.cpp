/*
 * Defines the module's shared state, with no crawl thread and no stop request at program start.
 */
#include "crawler/core/GLOBALS.h"

namespace GLOBALS {

std::vector<std::shared_ptr<LinkFilter>> Filters;
std::shared_ptr<CollectURLs> CollectThread;
bool STOPThreads = false;

}  // namespace GLOBALS
