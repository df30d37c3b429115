#pragma once

// The bench programs' one way to run an operation with settings the headless command line cannot
// give, as the window runs it: prints each output's path, each failure on stderr, and returns the
// exit status the command line would (0 all done, 1 otherwise).
#include "framework/Operation.h"

#include <cstdio>
#include <exception>

inline int runWithConfig(zintu::OperationType type, const zintu::InputList& inputs,
                         zintu::OperationConfig& config) {
    zintu::OperationContext context(inputs.size());
    auto operation = type.create();
    try {
        const auto result =
            static_cast<zintu::ConfigurableOperation&>(*operation).runWithConfig(inputs, config, context);
        for (const auto& output : result.outputs) std::printf("%s\n", qPrintable(output.path()));
        for (const auto& failure : result.failures)
            std::fprintf(stderr, "%s: %s\n", qPrintable(failure.fileName), qPrintable(failure.message));
        return result.failures.isEmpty() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
