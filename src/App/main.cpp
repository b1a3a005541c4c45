#include "App/AppDelegate.h"

int main(int argc, char** argv) {
    vantor::AppDelegate delegate;
    return delegate.run(argc, argv);
}
