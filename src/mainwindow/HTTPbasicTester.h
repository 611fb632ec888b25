#pragma once
// Filled in by the publishing work: the HTTP tester of the "Publish Sitemap" tab. The main
// window makes one with itself as owner when it is made and keeps it for its life.
#include "crawler/http/BasicHTTP.h"

class WNDMain;

class HTTPbasicTester : public BasicHTTP {
public:
    explicit HTTPbasicTester(WNDMain* owner) : mOwner(owner) {}

private:
    WNDMain* mOwner;
};
