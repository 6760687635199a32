// A temporary folder for a test's files, removed with the test, and the three ways the file
// tests use it: a file's path, writing a file's bytes, reading them back.
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

class TTestFolder {
protected:
  // The path of file `name` in the folder, as the program's file functions take it.
  std::string PathOf(const char* name) const {
    return QFile::encodeName(Dir.filePath(QString::fromLatin1(name))).toStdString();
  }
  // Writes `bytes` as file `name`, replacing what was there.
  void Put(const char* name, const std::string& bytes) const {
    QFile f(Dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  // The bytes of file `name`, or "<missing>" when it cannot be read.
  std::string Get(const char* name) const {
    QFile f(Dir.filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
  }

  QTemporaryDir Dir;  // owned: the folder, removed with its files when the test ends
};
