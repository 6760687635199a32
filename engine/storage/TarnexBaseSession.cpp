/*
 * Gives the base session its default behaviour: three virtual operations refuse with codes 10888
 * to 10890, two do nothing, and a sequence's last value is kept in NamedObjects as a
 * TTarnexSessionNamedObjectSequenceValue found by its exact name.
 */
#include "engine/storage/TarnexBaseSession.h"

#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"

TTarnexBaseSession::~TTarnexBaseSession() = default;

void TTarnexBaseSession::CreateDatabase() {
  throw ETarnexException(10888, TarnexConsts::SNotSupported);
}

void TTarnexBaseSession::UnnamedOperation4() {
  throw ETarnexException(10889, TarnexConsts::SNotSupported);
}

void TTarnexBaseSession::UnnamedOperation5(const std::string&) {
  throw ETarnexException(10890, TarnexConsts::SNotSupported);
}

void TTarnexBaseSession::UnnamedOperation23(int32_t, int32_t) {}

void TTarnexBaseSession::UnnamedOperation24() {}

// Linear search in list order; an object of another kind that shares the name is passed over, so
// the name can carry a sequence value beside it.
TTarnexSessionNamedObjectSequenceValue* TTarnexBaseSession::FindSequenceValue(const std::string& name) const {
  for (const auto& object : NamedObjects)
    if (object->Name == name)
      if (auto* value = dynamic_cast<TTarnexSessionNamedObjectSequenceValue*>(object.get())) return value;
  return nullptr;
}

void TTarnexBaseSession::SetSequenceValue(const std::string& name, int64_t value) {
  // Set appends only when no value of that name exists, so it keeps one sequence value per name.
  if (auto* existing = FindSequenceValue(name)) {
    existing->Value = value;
    return;
  }
  auto added = std::make_unique<TTarnexSessionNamedObjectSequenceValue>();
  added->Name = name;
  added->Value = value;
  NamedObjects.push_back(std::move(added));
}

bool TTarnexBaseSession::GetSequenceValue(const std::string& name, int64_t& value) const {
  const auto* existing = FindSequenceValue(name);
  if (existing == nullptr) return false;
  value = existing->Value;
  return true;
}

void TTarnexBaseSession::RemoveSequenceValue(const std::string& name) {
  for (auto item = NamedObjects.begin(); item != NamedObjects.end(); ++item) {
    // Only the first sequence value of that name is erased; a name with none leaves the list
    // unchanged.
    if (dynamic_cast<TTarnexSessionNamedObjectSequenceValue*>(item->get()) != nullptr && (*item)->Name == name) {
      NamedObjects.erase(item);
      return;
    }
  }
}
