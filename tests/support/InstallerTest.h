// The fixture of the installer's tests: a fresh simulated machine, the installer's state as at
// program start, and drives over temporary folders that are removed afterwards.
#pragma once

#include "platform/sim/SimMachine.h"
#include "tests/support/HostFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Puts every piece of the installer's state back to its value at program start.
void ResetInstaller();

class InstallerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Drives in memory, for a test that makes many thousands of file calls.
    virtual bool DrivesInMemory() const { return false; }

    // Creates a temporary folder for the drive and maps the letter onto it.
    std::string MakeDrive(char letter);
    std::string DriveFolder(char letter) const;
    // Loads a compiled catalogue as the installer's catalogue, straight from a host file.
    void UseCatalogue(const std::string& hostPath);
    void UseEnglishCatalogue();

    std::unique_ptr<TempFolder> Scratch;
    std::string Root; // Scratch's folder
};
