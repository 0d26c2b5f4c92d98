function check_y16index(records, frames)
% CHECK_Y16INDEX  The MEX file against the golden records, bit for bit, with
% frames read as a camera writes them; worked examples built as matrices in
% their natural orientation; and every bad argument an error with its
% identifier, the host going on after each.
%   check_y16index(RECORDS, FRAMES): RECORDS is tests/golden/records.txt,
%   FRAMES the folder write_frames filled. Errors on the first failure.
  golden(records, frames);
  worked_examples();
  bad_arguments();
  fprintf('check_y16index: passed\n');
end

function golden(records, frames)
  text = fileread(records);
  lines = regexp(text, '[^\r\n]+', 'match');
  loaded = '';   % the records of a source are together: one frame in memory
  checked = 0;
  for i = 1:numel(lines)
    line = lines{i};
    if line(1) == '#'
      continue;
    end
    t = regexp(line, ['^(\w+) (\d+)x(\d+) seed (\d+) A (-?\d+),(-?\d+),(-?\d+),(-?\d+) ' ...
                      'B (-?\d+),(-?\d+),(-?\d+),(-?\d+) = (\w{8}) (\w{16}) (\w{16}) (\w{16}) (\w{16})$'], ...
               'tokens', 'once');
    assert(numel(t) == 17, 'cannot read the record: %s', line);
    name = sprintf('%s_%sx%s_%s.raw', t{1}, t{2}, t{3}, t{4});
    width = str2double(t{2});
    height = str2double(t{3});
    if ~strcmp(name, loaded)
      % As a camera writes it: W samples a row, so fread's [W H] holds a row
      % a column, and its transpose is the H x W frame.
      fid = fopen(fullfile(frames, name), 'r', 'ieee-le');
      assert(fid >= 0, 'cannot open %s', name);
      frame = fread(fid, [width height], 'uint16=>uint16')';
      fclose(fid);
      assert(isequal(size(frame), [height width]), '%s is not %d x %d', name, width, height);
      loaded = name;
    end
    a = str2double(t(5:8));
    b = str2double(t(9:12));
    r = y16index(frame, a, b);
    assert(isa(r.halfDiff, 'int32'), 'halfDiff is not int32');
    same(sprintf('%08x', typecast(r.halfDiff, 'uint32')), t{13}, 'halfDiff', line);
    fields = {'mean', 'stdDev', 'nonUniformity', 'contrastToNoise'};
    for f = 1:4
      v = r.(fields{f});
      assert(isa(v, 'double'), '%s is not double', fields{f});
      expected = t{13 + f};
      if isnan(v) && isnan(hex2num(expected))
        continue;  % any NaN matches any NaN
      end
      same(num2hex(v), expected, fields{f}, line);
    end
    checked = checked + 1;
  end
  assert(checked > 0, 'no golden records in %s', records);
  fprintf('golden records: %d matched bit for bit\n', checked);
end

function same(actual, expected, field, line)
  if ~strcmpi(actual, expected)
    error('check:golden', '%s: %s is %s, not %s', line, field, actual, expected);
  end
end

function worked_examples()
  % Frames written row by row, as they look: frame(y + 1, x + 1) is row y.
  ramp = uint16(10 * (0:3)' + (0:3));   % 10 a row down, 1 a column across
  halves = [repmat(uint16(100), 3, 8); repmat(uint16(40), 3, 8)];
  % frame, a, b, then field and value pairs.
  cases = {
    uint16([1 2; 3 4]), [0 0 2 2], [0 0 2 2], ...
      {'halfDiff', 2, 'mean', 2, 'stdDev', sqrt(1.5), 'nonUniformity', sqrt(1.5) / 2, 'contrastToNoise', 0}
    ramp, [2 2 4 4], [0 0 2 2], {'halfDiff', 20, 'contrastToNoise', 4.356649189097367}
    % Its transpose is another frame: the rows now step by 1.
    ramp', [2 2 4 4], [0 0 2 2], {'halfDiff', 2}
    % Rectangles of any integer class count alike.
    ramp, int32([2 2 4 4]), uint8([0 0 2 2]), {'halfDiff', 20, 'contrastToNoise', 4.356649189097367}
    halves, [0 0 8 3], [0 3 8 6], {'halfDiff', 60, 'mean', 70, 'stdDev', 30, 'contrastToNoise', Inf}
    % A wide frame, not square: a [W H] reading left untransposed would fail here.
    halves(:, 1:5), [0 0 5 3], [0 3 5 6], {'halfDiff', 60, 'contrastToNoise', Inf}
    repmat(uint16(1234), 30, 40), [0 0 40 30], [0 0 40 30], ...
      {'halfDiff', 0, 'mean', 1234, 'stdDev', 0, 'nonUniformity', NaN, 'contrastToNoise', NaN}
  };
  for i = 1:size(cases, 1)
    r = y16index(cases{i, 1}, cases{i, 2}, cases{i, 3});
    expected = cases{i, 4};
    for f = 1:2:numel(expected)
      v = double(r.(expected{f}));
      if ~isequaln(v, expected{f + 1})
        error('check:worked', 'worked example %d: %s is %.17g, not %.17g', i, expected{f}, v, expected{f + 1});
      end
    end
  end
  fprintf('worked examples: %d passed\n', size(cases, 1));
end

function bad_arguments()
  f = reshape(uint16(1:48), 6, 8);   % 6 rows, 8 columns
  ok = [0 0 8 6];
  % arguments, outputs asked for, the error's identifier
  cases = {
    {f}, 1, 'y16index:usage'
    {f, ok, ok, ok}, 1, 'y16index:usage'
    {f, ok, ok}, 2, 'y16index:usage'
    {double(f), ok, ok}, 1, 'y16index:badType'
    {int16(f), ok, ok}, 1, 'y16index:badType'
    {cat(3, f, f), ok, ok}, 1, 'y16index:badType'
    {f, 'abcd', ok}, 1, 'y16index:badType'
    {f, ok, true(1, 4)}, 1, 'y16index:badType'
    {f, complex([0 0 1 1], [0 0 0 1]), ok}, 1, 'y16index:badType'
    {f(1, :), [0 0 8 1], [0 0 8 1]}, 1, 'y16index:badSize'
    {zeros(0, 0, 'uint16'), ok, ok}, 1, 'y16index:badSize'
    {f, [0 0 8], ok}, 1, 'y16index:badRect'
    {f, ok, [0 0 8 6 1]}, 1, 'y16index:badRect'
    {f, [0.5 0 8 6], ok}, 1, 'y16index:badRect'
    {f, [NaN 0 8 6], ok}, 1, 'y16index:badRect'
    {f, [0 0 Inf 6], ok}, 1, 'y16index:badRect'
    {f, [0 0 2^31 6], ok}, 1, 'y16index:badRect'
    {f, [1 0 1 6], ok}, 1, 'y16index:badRect'     % empty
    {f, [4 4 2 2], ok}, 1, 'y16index:badRect'     % inverted both ways
    {f, [4 0 2 6], ok}, 1, 'y16index:badRect'     % one negative extent: the library would throw
    {f, ok, [0 4 8 2]}, 1, 'y16index:badRect'     % the same in b
    {f, [-1 0 8 6], ok}, 1, 'y16index:badRect'
    {f, [0 0 9 6], ok}, 1, 'y16index:badRect'
    {f, ok, [0 0 8 7]}, 1, 'y16index:badRect'
  };
  for i = 1:size(cases, 1)
    args = cases{i, 1};
    identifier = '';
    try
      if cases{i, 2} == 2
        [r1, r2] = y16index(args{:});  %#ok<ASGLU>
      else
        y16index(args{:});
      end
    catch err
      identifier = err.identifier;
    end
    if ~strcmp(identifier, cases{i, 3})
      error('check:errors', 'bad argument case %d: error "%s", not "%s"', i, identifier, cases{i, 3});
    end
  end
  % The host is still there, and the function still right: the integer mean
  % of the rows' integer means.
  r = y16index(f, ok, [0 3 8 6]);
  assert(r.mean == floor(mean(floor(mean(double(f), 2)))), 'the mean is wrong after the errors');
  fprintf('bad arguments: %d refused with their identifiers\n', size(cases, 1));
end
