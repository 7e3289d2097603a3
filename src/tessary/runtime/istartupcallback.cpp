/*
 * Defines the interface's virtual destructor out of line, in one place.
 */
#include "tessary/runtime/istartupcallback.h"

IStartupCallback::~IStartupCallback() = default;
