// The controls of a window as its tests reach them: by the component name the window gives each
// one as its object name, with the type the test expects. A control that is missing, or of
// another type, throws, which fails the test that asked.
#pragma once

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

template <class T>
T* Control(const QObject& window, const char* name) {
  T* found = window.findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) throw std::logic_error(std::string("no control named ") + name + " of the expected type");
  return found;
}
