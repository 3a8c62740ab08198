#include "shell/plugins/arg_pattern.hpp"

#include <algorithm>
#include <vector>

namespace vornak::shell::arg_pattern {

bool matches(std::string_view pattern, std::string_view text) {
  // "x+" is taken as "x" then "x*", so that only "*" and "?" remain to be followed.
  std::vector<Atom> atoms;
  for (std::size_t pos = 0; pos < pattern.size();) {
    Atom atom;
    pos = read_atom(pattern, pos, atom);
    if (pos == std::string_view::npos) return false;
    if (atom.repeat == '+') {
      atoms.push_back(Atom{atom.set, 0});
      atom.repeat = '*';
    }
    atoms.push_back(atom);
  }
  const std::size_t n = atoms.size();
  // reached[i]: the text read so far can stand before atom i (reached[n]: after the last one).
  std::vector<char> reached(n + 1, 0), next(n + 1, 0);
  auto skip_optional = [&](std::vector<char>& set) {
    for (std::size_t i = 0; i < n; ++i)
      if (set[i] && atoms[i].repeat != 0) set[i + 1] = 1;
  };
  reached[0] = 1;
  skip_optional(reached);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!reached[i] || !atoms[i].set.has(c)) continue;
      next[i + 1] = 1;
      if (atoms[i].repeat == '*') next[i] = 1;
      any = true;
    }
    if (!any) return false;
    skip_optional(next);
    reached.swap(next);
  }
  return reached[n] != 0;
}

}  // namespace vornak::shell::arg_pattern
