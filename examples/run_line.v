// Runs the module of line.zem (zem gen verilog -o gen line.zem) on three
// instants: start, full, hot, after the reset that enters it.
module run_line;
  reg clock = 0, reset = 1, full = 0, hot = 0, start = 0, stop = 0;
  wire [1:0] heater, motor, state;
  line dut (
    .clock(clock),
    .reset(reset),
    .in_full(full),
    .in_hot(hot),
    .in_start(start),
    .in_stop(stop),
    .out_emit_heater(heater),
    .out_emit_motor(motor),
    .state(state)
  );
  always #5 clock = !clock;
  always @(posedge clock) #1 $display("state %0d, heater %0d, motor %0d", state, heater, motor);
  initial begin
    @(negedge clock) {reset, start} = 2'b01;
    @(negedge clock) {start, full} = 2'b01;
    @(negedge clock) {full, hot} = 2'b01;
    @(negedge clock) $finish;
  end
endmodule
