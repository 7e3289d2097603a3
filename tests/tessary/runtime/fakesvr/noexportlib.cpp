// A library without "svrInstance", for the binding's missing-export error.
extern "C" __attribute__((visibility("default"))) int notTheServerEntry()
{
    return 0;
}
