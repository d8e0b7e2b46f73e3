#pragma once
// A head kernel over the shared fakes, the model's state reset on both ends.

#include <gtest/gtest.h>

#include <memory>

#include "fitting/kernel3d.h"
#include "model/head.h"
#include "tests/support/fakes.h"

class Kernel3DFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetModelState();
        services = std::make_unique<fakes::Services>();
        kernel = std::make_unique<CKernel3D>(&services->document);
        services->document.head = kernel.get();
    }
    void TearDown() override {
        kernel.reset();
        services.reset();
        resetModelState();
    }

    std::unique_ptr<fakes::Services> services;
    std::unique_ptr<CKernel3D> kernel;
};
