/*
 * Checks several small run-time classes. These are an in-memory stream with file-like position
 * rules, a process-wide application exception handler that can be swapped and restored, and a bit
 * set over an enum.
 */
#include "platform/db/Classes.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db/EnumSet.h"

namespace {

TEST(MemoryStreamTest, ReadsWritesAndSeeksLikeAFile) {
  TMemoryStream stream;
  stream.WriteBuffer("hello", 5);
  EXPECT_EQ(stream.Position(), 5);
  // Seeking 2 back from the end of 5 bytes gives position 3, so the next write overwrites "lo" and
  // extends the stream to 6 bytes.
  EXPECT_EQ(stream.Seek(-2, TSeekOrigin::soEnd), 3);
  stream.WriteBuffer("LO!", 3);
  EXPECT_EQ(stream.Bytes(), "helLO!");
  stream.SetPosition(8);  // past the end: the gap fills with zeros
  stream.WriteBuffer("x", 1);
  EXPECT_EQ(stream.Bytes(), std::string("helLO!\0\0x", 9));
  EXPECT_EQ(stream.Seek(-100, TSeekOrigin::soCurrent), 9);  // refused: stays
  // Truncating below the current position pulls the position back to the new size.
  stream.SetSize(3);
  EXPECT_EQ(stream.Position(), 3);
  EXPECT_EQ(stream.Size(), 3);
  stream.SetPosition(1);
  EXPECT_EQ(stream.ReadRest(), "el");
  char buffer[4];
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  stream.SetPosition(1);
  // ReadBuffer needs all 4 bytes but only 2 remain from position 1, so it throws instead of
  // returning a short count as Read does.
  EXPECT_THROW(stream.ReadBuffer(buffer, 4), EReadError);
  try {
    stream.ReadBuffer(buffer, 4);
  } catch (const EReadError& error) {
    EXPECT_STREQ(error.what(), "Stream read error");
  }
}

TEST(ApplicationExceptionHandlerTest, ReceivesTheErrorAndTheSenderAndNeverRaises) {
  TComponent sender;
  std::vector<std::string> seen;
  const auto record = [&](const TComponent* from, std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      seen.push_back(std::string(from == &sender ? "sender: " : "other: ") + e.what());
    }
  };
  ApplicationHandleException(&sender, std::make_exception_ptr(std::runtime_error("ignored")));  // default
  // The setter returns the handler it replaces, here the default one.
  TApplicationExceptionHandler previous = SetApplicationExceptionHandler(record);
  ApplicationHandleException(&sender, std::make_exception_ptr(std::runtime_error("first")));
  ApplicationHandleException(nullptr, std::make_exception_ptr(std::runtime_error("second")));
  EXPECT_EQ(seen, (std::vector<std::string>{"sender: first", "other: second"}));
  // A handler that raises itself: dropped.
  SetApplicationExceptionHandler([](const TComponent*, std::exception_ptr) { throw std::logic_error("again"); });
  EXPECT_NO_THROW(ApplicationHandleException(&sender, std::make_exception_ptr(std::runtime_error("third"))));
  // Restoring hands back the one installed.
  EXPECT_TRUE(static_cast<bool>(SetApplicationExceptionHandler(previous)));
  // With the default handler back, the fourth error is not recorded, so seen keeps its two
  // entries.
  ApplicationHandleException(&sender, std::make_exception_ptr(std::runtime_error("fourth")));
  EXPECT_EQ(seen.size(), 2u);
}

TEST(EnumSetTest, MembersCombineLikeSets) {
  enum class E : uint8_t { a, b, c };
  const TEnumSet<E> ab{E::a, E::b};
  const TEnumSet<E> bc{E::b, E::c};
  EXPECT_TRUE(ab.Contains(E::a));
  EXPECT_FALSE(ab.Contains(E::c));
  EXPECT_EQ(ab + bc, (TEnumSet<E>{E::a, E::b, E::c}));
  EXPECT_EQ(ab * bc, TEnumSet<E>{E::b});
  EXPECT_EQ(ab - bc, TEnumSet<E>{E::a});
  EXPECT_TRUE((ab - ab).Empty());
  TEnumSet<E> s;
  s.Include(E::c).Include(E::a).Exclude(E::a);
  EXPECT_EQ(s, TEnumSet<E>{E::c});
  // Each member sets the bit of its ordinal, so c alone gives 1 << 2 = 4.
  EXPECT_EQ(s.Bits(), 4u);
}

}  // namespace
