# The voice tests' stand-in models, written by Debian's python3-onnx at build
# time (bench/ uses the sized one too), and a fake ONNX Runtime library whose
# environment cannot be made and whose offered API version a test sets.
find_program(QH_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(QH_STANDIN_MODELS "${CMAKE_CURRENT_BINARY_DIR}/voice-models" CACHE INTERNAL "")
add_custom_command(
  OUTPUT "${QH_STANDIN_MODELS}/constant-0.3.onnx" "${QH_STANDIN_MODELS}/sized/smart-turn-v3.2-cpu.onnx"
  COMMAND ${QH_DEBIAN_PYTHON} "${CMAKE_CURRENT_SOURCE_DIR}/voice/standin_models.py" "${QH_STANDIN_MODELS}"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/voice/standin_models.py"
  COMMENT "Writing stand-in voice models")
add_custom_target(QhVoiceStandinModels
  DEPENDS "${QH_STANDIN_MODELS}/constant-0.3.onnx" "${QH_STANDIN_MODELS}/sized/smart-turn-v3.2-cpu.onnx")

add_library(QhFakeOnnxRuntime SHARED voice/fakeruntime/FakeOnnxRuntime.cpp)
target_compile_options(QhFakeOnnxRuntime PRIVATE ${QH_WARNINGS})

add_dependencies(tst_voice QhVoiceStandinModels QhFakeOnnxRuntime)
target_compile_definitions(tst_voice PRIVATE
  QH_STANDIN_MODELS="${QH_STANDIN_MODELS}"
  QH_RESOURCE_DIR="${QH_RESOURCE_DIR}"
  QH_FAKE_ONNX_RUNTIME="$<TARGET_FILE:QhFakeOnnxRuntime>"
  QH_DEBIAN_PYTHON="${QH_DEBIAN_PYTHON}")
