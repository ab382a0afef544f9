// Structs as JSON objects made from one list of their fields: a field's wire
// name and member, written once, give its encoding, its decoding and the
// check of its type in a frame, so the three cannot drift apart. A value
// type says how it goes on the wire through a Wire<T>; a struct with a field
// list is an ObjectWire. A field a value lacks reads as the struct a reader
// starts from has it (its missing()); a field of the wrong JSON type makes
// the whole value unfit, and from() takes only values that fit.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::json_fields {
using Json = nlohmann::json;

// One field: its name on the wire and its member.
template <typename S, typename M>
struct Field {
  const char *key;
  M S::*member;
};

template <typename S, typename M>
constexpr Field<S, M> field(const char *key, M S::*member) {
  return {key, member};
}

// How a value of a type goes on the wire: fits, to, from.
template <typename T, typename = void>
struct Wire;

template <>
struct Wire<std::string> {
  static bool fits(const Json &j) { return j.is_string(); }
  static Json to(const std::string &v) { return v; }
  static void from(const Json &j, std::string &v) { v = j.get<std::string>(); }
};

template <>
struct Wire<bool> {
  static bool fits(const Json &j) { return j.is_boolean(); }
  static Json to(bool v) { return v; }
  static void from(const Json &j, bool &v) { v = j.get<bool>(); }
};

// Whole numbers only: 2.5 or true is no node number.
template <typename T>
struct Wire<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool fits(const Json &j) { return j.is_number_integer(); }
  static Json to(T v) { return v; }
  static void from(const Json &j, T &v) { v = j.get<T>(); }
};

// A moment as whole seconds of the Unix clock. Before 1970 is no moment at
// all (the clock's start); beyond the clock's range is its last moment.
template <>
struct Wire<std::chrono::system_clock::time_point> {
  using Clock = std::chrono::system_clock;
  static bool fits(const Json &j) { return j.is_number_integer(); }
  static Json to(Clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  }
  static void from(const Json &j, Clock::time_point &t) {
    constexpr int64_t kLast = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
    t = Clock::time_point(std::chrono::seconds(std::clamp<int64_t>(j.get<int64_t>(), 0, kLast)));
  }
};

// A list of values of one type.
template <typename T>
struct Wire<std::vector<T>> {
  static bool fits(const Json &j) { return j.is_array() && std::all_of(j.begin(), j.end(), Wire<T>::fits); }
  static Json to(const std::vector<T> &v) {
    Json j = Json::array();
    for (const T &item : v) j.push_back(Wire<T>::to(item));
    return j;
  }
  static void from(const Json &j, std::vector<T> &v) {
    v.clear();
    for (const Json &item : j) Wire<T>::from(item, v.emplace_back());
  }
};

// One field of an object: left out while an optional has no value, and
// where absent left as the reader's start has it.
template <typename T>
void write_field(Json &j, const char *key, const T &v) {
  j[key] = Wire<T>::to(v);
}
template <typename T>
void write_field(Json &j, const char *key, const std::optional<T> &v) {
  if (v) j[key] = Wire<T>::to(*v);
}
template <typename T>
struct Unoptional {
  using type = T;
};
template <typename T>
struct Unoptional<std::optional<T>> {
  using type = T;
};
template <typename S, typename M>
bool field_fits(const Json &j, const Field<S, M> &f) {
  auto it = j.find(f.key);
  return it == j.end() || Wire<typename Unoptional<M>::type>::fits(*it);
}
template <typename T>
void read_field(const Json &j, const char *key, T &v) {
  auto it = j.find(key);
  if (it != j.end()) Wire<T>::from(*it, v);
}
template <typename T>
void read_field(const Json &j, const char *key, std::optional<T> &v) {
  auto it = j.find(key);
  if (it != j.end()) Wire<T>::from(*it, v.emplace());
}

// A struct as the object of its fields. List has `fields` (a tuple of
// Field) and `missing()`, what a reader starts from.
template <typename S, typename List>
struct ObjectWire {
  static bool fits(const Json &j) {
    return j.is_object() && std::apply([&](const auto &...f) { return (field_fits(j, f) && ...); }, List::fields);
  }
  static Json to(const S &s) {
    Json j = Json::object();
    std::apply([&](const auto &...f) { (write_field(j, f.key, s.*f.member), ...); }, List::fields);
    return j;
  }
  static void from(const Json &j, S &s) {
    s = List::missing();
    read(j, s);
  }
  // The fields j has, over what s holds.
  static void read(const Json &j, S &s) {
    std::apply([&](const auto &...f) { (read_field(j, f.key, s.*f.member), ...); }, List::fields);
  }
};

}  // namespace platform::json_fields
