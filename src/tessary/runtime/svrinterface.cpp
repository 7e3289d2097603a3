/*
 * Gives the reserved slots and the start and stop operations empty bodies, so implementations may
 * leave them.
 */
#include "tessary/runtime/svrinterface.h"

SvrInterface::~SvrInterface() = default;

void SvrInterface::reserved6_i() {}
void SvrInterface::reserved9_i() {}
void SvrInterface::reserved26_i() {}
void SvrInterface::reserved27_i() {}
void SvrInterface::startServer() {}
void SvrInterface::stopServer() {}
