// placeholder
#include <gtest/gtest.h>
TEST(X, Placeholder) {}
