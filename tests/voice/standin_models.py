#!/usr/bin/python3
"""Writes small stand-in ONNX models for the voice tests and benchmarks.

The real end-of-turn model is a file the user installs, so tests and benchmarks
use models with its input ("input_features", float [1, 80, 800]) and output
("logits", float [1, 1]):
  constant-P.onnx        returns P whatever the features
  wrong-input.onnx       the same with its input named "features"
  wrong-output.onnx      the same with its output named "probability"
  sized/smart-turn-v3.2-cpu.onnx
                         about 7.6 million weights in the shape of a small
                         speech encoder (two convolutions, four attention and
                         feed-forward blocks with int8 weights, as a model
                         quantised for the CPU has them), for timing
  feature-sum.onnx       returns 0.001 x the sum of the features: any change
                         in what the model is given shows
  turn-0.3/smart-turn-v3.2-cpu.onnx
                         constant-0.3 under the real model's name
and two voice-activity stand-ins with the inputs "input", "state" and "sr":
  wrong-vad/silero_vad.onnx
                         outputs "output" and, wrongly named, "stateX"
  probe-vad/silero_vad.onnx
                         "output" = 0.001 x the sum of the input's first 64
                         values + 0.0001 x the state's first value, and
                         "stateN" = the state + 1: what the detector passes in
                         shows in what comes out

Usage: standin_models.py OUTPUT_FOLDER
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]


def save(model, path):
    model.ir_version = 7
    onnx.checker.check_model(model)
    tmp = path + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, path)


def constant(path, value, input_name="input_features", output_name="logits"):
    # logits = ReduceSum(features * 0) + value: the input is read, the result is the constant.
    nodes = [
        helper.make_node("Mul", [input_name, "zero"], ["zeros"]),
        helper.make_node("ReduceSum", ["zeros", "axes"], ["sum"], keepdims=0),
        helper.make_node("Add", ["sum", "value"], ["sum_plus"]),
        helper.make_node("Reshape", ["sum_plus", "shape"], [output_name]),
    ]
    inits = [
        numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero"),
        numpy_helper.from_array(np.array(value, dtype=np.float32), "value"),
        numpy_helper.from_array(np.array([1, 1], dtype=np.int64), "shape"),
        numpy_helper.from_array(np.array([1, 2], dtype=np.int64), "axes"),
    ]
    graph = helper.make_graph(
        nodes, "constant",
        [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, [1, 80, 800])],
        [helper.make_tensor_value_info(output_name, TensorProto.FLOAT, [1, 1])],
        inits)
    save(helper.make_model(graph, opset_imports=OPSET), path)


def feature_sum(path):
    nodes = [
        helper.make_node("ReduceSum", ["input_features", "axes"], ["sum"], keepdims=0),
        helper.make_node("Mul", ["sum", "milli"], ["scaled"]),
        helper.make_node("Reshape", ["scaled", "shape"], ["logits"]),
    ]
    inits = [
        numpy_helper.from_array(np.array([1, 2], dtype=np.int64), "axes"),
        numpy_helper.from_array(np.array(0.001, dtype=np.float32), "milli"),
        numpy_helper.from_array(np.array([1, 1], dtype=np.int64), "shape"),
    ]
    graph = helper.make_graph(
        nodes, "feature_sum",
        [helper.make_tensor_value_info("input_features", TensorProto.FLOAT, [1, 80, 800])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 1])],
        inits)
    save(helper.make_model(graph, opset_imports=OPSET), path)


def vad_wrong_output(path):
    nodes = [
        helper.make_node("ReduceMax", ["input"], ["peak"], axes=[1], keepdims=1),
        helper.make_node("Identity", ["peak"], ["output"]),
        helper.make_node("Identity", ["state"], ["stateX"]),
        helper.make_node("Cast", ["sr"], ["sr_float"], to=TensorProto.FLOAT),
    ]
    graph = helper.make_graph(
        nodes, "vad",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, None]),
         helper.make_tensor_value_info("state", TensorProto.FLOAT, [2, 1, 128]),
         helper.make_tensor_value_info("sr", TensorProto.INT64, [])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 1]),
         helper.make_tensor_value_info("stateX", TensorProto.FLOAT, [2, 1, 128])])
    save(helper.make_model(graph, opset_imports=OPSET), path)


def vad_probe(path):
    nodes = [
        helper.make_node("Slice", ["input", "zero", "sixty_four", "one"], ["context"]),
        helper.make_node("ReduceSum", ["context", "one"], ["context_sum"], keepdims=1),
        helper.make_node("Mul", ["context_sum", "milli"], ["context_part"]),
        helper.make_node("Reshape", ["state", "flat"], ["state_flat"]),
        helper.make_node("Slice", ["state_flat", "zero", "one", "zero"], ["state_first"]),
        helper.make_node("Reshape", ["state_first", "one_by_one"], ["state_first_2d"]),
        helper.make_node("Mul", ["state_first_2d", "tenth_milli"], ["state_part"]),
        helper.make_node("Add", ["context_part", "state_part"], ["output"]),
        helper.make_node("Add", ["state", "unit"], ["stateN"]),
    ]
    inits = [
        numpy_helper.from_array(np.array([0], dtype=np.int64), "zero"),
        numpy_helper.from_array(np.array([1], dtype=np.int64), "one"),
        numpy_helper.from_array(np.array([64], dtype=np.int64), "sixty_four"),
        numpy_helper.from_array(np.array([-1], dtype=np.int64), "flat"),
        numpy_helper.from_array(np.array([1, 1], dtype=np.int64), "one_by_one"),
        numpy_helper.from_array(np.array(0.001, dtype=np.float32), "milli"),
        numpy_helper.from_array(np.array(0.0001, dtype=np.float32), "tenth_milli"),
        numpy_helper.from_array(np.array(1.0, dtype=np.float32), "unit"),
    ]
    graph = helper.make_graph(
        nodes, "vad_probe",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, None]),
         helper.make_tensor_value_info("state", TensorProto.FLOAT, [2, 1, 128]),
         helper.make_tensor_value_info("sr", TensorProto.INT64, [])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 1]),
         helper.make_tensor_value_info("stateN", TensorProto.FLOAT, [2, 1, 128])],
        inits)
    save(helper.make_model(graph, opset_imports=OPSET), path)


def sized(path):
    rng = np.random.default_rng(7)
    width, hidden, layers = 384, 1536, 4
    inits, nodes = [], []

    def weight(name, shape):
        inits.append(numpy_helper.from_array((rng.standard_normal(shape) * 0.02).astype(np.float32), name))
        return name

    # A MatMul with int8 weights and dynamically quantised activations, as a
    # model quantised for the CPU has them.
    def qmatmul(x, name, shape, out):
        w = rng.standard_normal(shape) * 0.02
        scale = np.abs(w).max() / 127.0
        inits.append(numpy_helper.from_array(np.round(w / scale).astype(np.int8), name + "_q"))
        inits.append(numpy_helper.from_array(np.array(scale, dtype=np.float32), name + "_scale"))
        inits.append(numpy_helper.from_array(np.array(0, dtype=np.int8), name + "_zero"))
        nodes.append(helper.make_node("DynamicQuantizeLinear", [x], [out + "_xq", out + "_xs", out + "_xz"]))
        nodes.append(helper.make_node("MatMulInteger", [out + "_xq", name + "_q", out + "_xz", name + "_zero"],
                                      [out + "_i"]))
        nodes.append(helper.make_node("Cast", [out + "_i"], [out + "_f"], to=TensorProto.FLOAT))
        nodes.append(helper.make_node("Mul", [out + "_xs", name + "_scale"], [out + "_s"]))
        nodes.append(helper.make_node("Mul", [out + "_f", out + "_s"], [out]))

    nodes.append(helper.make_node("Conv", ["input_features", weight("conv1", [width, 80, 3])], ["c1"], pads=[1, 1]))
    nodes.append(helper.make_node("Relu", ["c1"], ["r1"]))
    nodes.append(helper.make_node("Conv", ["r1", weight("conv2", [width, width, 3])], ["c2"], pads=[1, 1],
                                  strides=[2]))
    nodes.append(helper.make_node("Relu", ["c2"], ["r2"]))
    nodes.append(helper.make_node("Transpose", ["r2"], ["x0"], perm=[0, 2, 1]))
    inits.append(numpy_helper.from_array(np.array(1.0 / np.sqrt(width), dtype=np.float32), "scale"))
    x = "x0"
    for i in range(layers):
        p = f"l{i}_"
        for n in "qkv":
            qmatmul(x, p + "w" + n, [width, width], p + n)
        nodes.append(helper.make_node("Transpose", [p + "k"], [p + "kt"], perm=[0, 2, 1]))
        nodes.append(helper.make_node("MatMul", [p + "q", p + "kt"], [p + "s"]))
        nodes.append(helper.make_node("Mul", [p + "s", "scale"], [p + "ss"]))
        nodes.append(helper.make_node("Softmax", [p + "ss"], [p + "a"], axis=-1))
        nodes.append(helper.make_node("MatMul", [p + "a", p + "v"], [p + "av"]))
        qmatmul(p + "av", p + "wo", [width, width], p + "o")
        nodes.append(helper.make_node("Add", [x, p + "o"], [p + "x1"]))
        qmatmul(p + "x1", p + "up", [width, hidden], p + "u")
        nodes.append(helper.make_node("Relu", [p + "u"], [p + "ur"]))
        qmatmul(p + "ur", p + "down", [hidden, width], p + "d")
        nodes.append(helper.make_node("Add", [p + "x1", p + "d"], [p + "x2"]))
        x = p + "x2"
    nodes.append(helper.make_node("ReduceMean", [x], ["pooled"], axes=[1], keepdims=0))
    nodes.append(helper.make_node("MatMul", ["pooled", weight("head", [width, 1])], ["head_out"]))
    nodes.append(helper.make_node("Sigmoid", ["head_out"], ["logits"]))
    graph = helper.make_graph(
        nodes, "sized",
        [helper.make_tensor_value_info("input_features", TensorProto.FLOAT, [1, 80, 800])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 1])],
        inits)
    save(helper.make_model(graph, opset_imports=OPSET), path)


def main():
    out = sys.argv[1]
    for folder in ("sized", "turn-0.3", "wrong-vad", "probe-vad"):
        os.makedirs(os.path.join(out, folder), exist_ok=True)
    for value in ("0.3", "0.5", "0.51", "0.9"):
        constant(os.path.join(out, f"constant-{value}.onnx"), float(value))
    constant(os.path.join(out, "wrong-input.onnx"), 0.9, input_name="features")
    constant(os.path.join(out, "wrong-output.onnx"), 0.9, output_name="probability")
    constant(os.path.join(out, "turn-0.3", "smart-turn-v3.2-cpu.onnx"), 0.3)
    feature_sum(os.path.join(out, "feature-sum.onnx"))
    vad_wrong_output(os.path.join(out, "wrong-vad", "silero_vad.onnx"))
    vad_probe(os.path.join(out, "probe-vad", "silero_vad.onnx"))
    sized(os.path.join(out, "sized", "smart-turn-v3.2-cpu.onnx"))


if __name__ == "__main__":
    main()
