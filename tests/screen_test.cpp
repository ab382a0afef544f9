#include <gtest/gtest.h>

#include "platform/screen.h"

TEST(Screen, Placeholder) { platform::Screen s; EXPECT_EQ(s.cursor_column(), 0); }
