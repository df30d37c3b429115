// Runs one text tool's transform over standard input and writes the result to standard output:
// zintu-bench-texttool dev.hash algo=SHA-256 < file
#include "operations/texttools/TextTools.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace zintu::texttools;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TOOL-ID [key=value]... < input\n", argv[0]);
        return 2;
    }
    const TextTool* tool = findTextTool(argv[1]);
    if (!tool) {
        std::fprintf(stderr, "no text tool %s\n", argv[1]);
        return 2;
    }
    ToolOptions options = ToolOptions::defaults(tool->controls);
    for (int i = 2; i < argc; ++i) {
        const std::string pair = argv[i];
        const auto eq = pair.find('=');
        if (eq != std::string::npos) options.values[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    std::string input;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) input.append(buffer, n);
    try {
        const std::string output = tool->transform(input, options);
        std::fwrite(output.data(), 1, output.size(), stdout);
    } catch (const ToolError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
