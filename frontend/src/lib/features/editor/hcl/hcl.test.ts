import { EditorState } from '@codemirror/state';
import { ensureSyntaxTree, foldable } from '@codemirror/language';
import { describe, expect, it } from 'vitest';
import { hcl, hclLanguage } from './hcl';

const CONFIG = `# A web server
resource "aws_instance" "web" {
  ami           = var.ami_ids[0]
  count         = var.enabled ? 2 : 0
  tags = {
    Name = "web-\${count.index}"
    "Team" : upper(local.team)
  }
  names = [for s in var.subnets : s.name if s.public]
  by_id = { for k, v in var.things : k => v.id... }
  ids   = aws_subnet.main[*].id
  arn   = provider::aws::arn_parse(var.arn)
  note  = "%{ if var.debug }debug%{ else }quiet%{ endif }"
  script = <<-EOT
    echo "\${var.name}"
  EOT
  /* a block
     comment */
  neg = -1 + 2 * 3 >= 4 && !false || null == true
}
`;

function tree(text: string) {
	return hclLanguage.parser.parse(text);
}

function errors(text: string): number {
	let count = 0;
	tree(text).iterate({
		enter: (node) => {
			if (node.type.isError) count++;
		}
	});
	return count;
}

function names(text: string): string[] {
	const out: string[] = [];
	tree(text).iterate({ enter: (node) => void out.push(node.name) });
	return out;
}

describe('HCL grammar', () => {
	it('parses a Terraform resource with every kind of expression without errors', () => {
		expect(errors(CONFIG)).toBe(0);
		const seen = new Set(names(CONFIG));
		for (const node of [
			'Block',
			'BlockType',
			'TemplateString',
			'Interpolation',
			'TemplateIf',
			'Heredoc',
			'ForTupleExpression',
			'ForObjectExpression',
			'ConditionalExpression',
			'FunctionCall',
			'Namespace',
			'Splat',
			'Index',
			'GetAttr',
			'Object',
			'BlockComment',
			'LineComment',
			'BinaryExpression',
			'UnaryExpression'
		]) {
			expect(seen, node).toContain(node);
		}
	});

	it('marks broken input as errors', () => {
		expect(errors('resource "x" {\n  a = = 1\n}\n')).toBeGreaterThan(0);
	});

	it('folds blocks between the braces, heredocs after their identifier and comments inside the delimiters', () => {
		const state = EditorState.create({ doc: CONFIG, extensions: [hcl()] });
		ensureSyntaxTree(state, state.doc.length, 5000);
		const line = (n: number) => state.doc.line(n);
		const block = foldable(state, line(2).from, line(2).to);
		expect(block).toEqual({ from: line(2).to, to: state.doc.length - 2 });
		const heredocLine = line(14);
		expect(heredocLine.text).toContain('<<-EOT');
		expect(foldable(state, heredocLine.from, heredocLine.to)).toEqual({ from: heredocLine.to, to: line(16).from - 1 });
		const comment = line(17);
		expect(foldable(state, comment.from, comment.to)).toEqual({
			from: comment.text.indexOf('/*') + comment.from + 2,
			to: line(18).to - 2
		});
	});

	it('declares # and /* */ as comment tokens', () => {
		const state = EditorState.create({ doc: 'a = 1', extensions: [hcl()] });
		expect(state.languageDataAt<{ line: string }>('commentTokens', 0)[0]).toEqual({
			line: '#',
			block: { open: '/*', close: '*/' }
		});
	});
});
